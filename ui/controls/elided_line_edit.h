#pragma once

#include <QFontMetrics>
#include <QLineEdit>

namespace tovra::ui {

// The text as it fits the width: whole, or its first character, "…" and as much of its end
// as there is room for, from a path separator where the end holds one ("/…/sim0"). The end
// is what tells ports apart ("/dev/ttyUSB0", "/dev/ttyUSB1"); the start shows what kind of
// name it is.
QString ElideKeepingEnd(const QString& text, const QFontMetrics& metrics, int width);

// A line edit that, while it has no focus, shows a text too long for it with its middle
// left out (ElideKeepingEnd); with focus it shows the whole text for editing.
class ElidedLineEdit : public QLineEdit {
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;

    // Whether the text is wider than the room the edit has for it.
    bool TextElided() const;
    // What the edit shows while it has no focus.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    // Where QLineEdit draws its text: inside the contents less the text margins, two pixels
    // clear on either side, one line high and centred.
    QRect TextRect() const;
};

}  // namespace tovra::ui
