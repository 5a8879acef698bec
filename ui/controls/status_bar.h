#pragma once

#include <vector>

#include <QString>
#include <QWidget>

namespace tovra::ui {

// A bar of fixed-width text panels, each with its own alignment.
class StatusBar : public QWidget {
    Q_OBJECT

  public:
    // A clock's text changes every second. It is left out of the accessible description,
    // which would otherwise change, and reach every screen reader, just as often.
    enum class PanelKind { Text, Clock };

    struct Panel {
        int width = 0;
        Qt::Alignment alignment = Qt::AlignLeft;
        QString text;
        PanelKind kind = PanelKind::Text;
    };

    explicit StatusBar(QWidget* parent = nullptr);

    void AddPanel(int width, Qt::Alignment alignment, PanelKind kind = PanelKind::Text);
    int PanelCount() const { return static_cast<int>(panels_.size()); }
    const Panel& PanelAt(int index) const { return panels_.at(static_cast<std::size_t>(index)); }
    QString PanelText(int index) const;
    // An index past the last panel changes nothing. Repaints only the inside of the panel.
    void SetPanelText(int index, const QString& text);
    QRect PanelRect(int index) const;
    // Inside the panel's sunken frame: where its text is drawn, all a new text repaints.
    QRect PanelInside(int index) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The text as drawn: cut with an ellipsis where it does not fit. Computed once per text,
    // so that a repaint of the bar does not measure every panel's text again.
    struct Shown {
        QString text;
        bool valid = false;
    };

    const QString& ShownText(int index, int room, const QFontMetrics& metrics);
    void DescribePanels();

    std::vector<Panel> panels_;
    std::vector<Shown> shown_;
};

}  // namespace tovra::ui
