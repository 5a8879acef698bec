#pragma once

#include <QProxyStyle>

namespace tovra::ui {

// Fusion, on every platform, with the narrow drop-down button of the classic lists the window
// was laid out with (Fusion draws a list in its palette, so the lists are lime everywhere): the
// room the style's wider button took goes to the list's text, so that "EVEN" fits a list 49 pixels
// wide.
class ListStyle : public QProxyStyle {
    Q_OBJECT

  public:
    static constexpr int kButtonWidth = 15;

    // One instance for all lists; it lives as long as the application object.
    static ListStyle* Shared();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl sub_control, const QWidget* widget) const override;

  private:
    explicit ListStyle(QStyle* base);
};

}  // namespace tovra::ui
