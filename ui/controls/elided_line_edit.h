#pragma once

#include <QFontMetrics>
#include <QLineEdit>

namespace tovra::ui {

// The text as it fits the width: whole, or its first character, "…" and as much of its end
// as there is room for, from a path separator where the end holds one ("/…/sim0"). The end
// is what tells ports apart ("/dev/ttyUSB0", "/dev/ttyUSB1"); the start shows what kind of
// name it is.
QString ElideKeepingEnd(const QString& text, const QFontMetrics& metrics, int width);

// A line edit that, while it has no focus, shows a text too long for it by its last name
// alone ("ttyUSB9" of "/dev/ttyUSB9"), narrowed down to ShownStretch if it must, which is
// what tells ports apart; failing that by the end of that name ("…USB10"), and a text
// without a separator with its middle left out (ElideKeepingEnd). With focus it shows the
// whole text for editing.
class ElidedLineEdit : public QLineEdit {
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;

    // Whether the text is wider than the room the edit has for it.
    bool TextElided() const;
    // What the edit shows while it has no focus, and how far its font is narrowed for it
    // (100: not at all; see QFont::setStretch).
    QString ShownText() const;
    int ShownStretch() const;
    // The narrowest a last name is drawn before its middle is left out instead.
    static constexpr int kMinStretch = 65;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    struct Shown {
        QString text;
        int stretch = 100;
    };
    Shown ShownAs() const;
    // Where QLineEdit draws its text: inside the contents less the text margins, two pixels
    // clear on either side, one line high and centred.
    QRect TextRect() const;
};

}  // namespace tovra::ui
