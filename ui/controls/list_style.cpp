#include "ui/controls/list_style.h"

#include <QApplication>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionComplex>

namespace tovra::ui {

ListStyle::ListStyle(QStyle* base) : QProxyStyle(base) {}

ListStyle* ListStyle::Shared() {
    static QPointer<ListStyle> shared;
    if (shared.isNull()) {
        // Fusion on every platform: the native Windows style draws lists itself and ignores
        // their palette, which would lose the layout's lime lists there.
        QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"));
        if (base == nullptr) {
            base = QStyleFactory::create(QApplication::style()->name());
        }
        shared = new ListStyle(base);
        shared->setParent(qApp);
    }
    return shared.data();
}

QRect ListStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                SubControl sub_control, const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, sub_control, widget);
    if (control != CC_ComboBox ||
        (sub_control != SC_ComboBoxArrow && sub_control != SC_ComboBoxEditField)) {
        return rect;
    }
    const QRect button = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget);
    const int freed = button.width() - kButtonWidth;
    if (freed <= 0) {
        return rect;
    }
    // The button keeps its right edge; the text field grows by what the button gave up.
    const bool right_to_left = option->direction == Qt::RightToLeft;
    if (sub_control == SC_ComboBoxArrow) {
        return right_to_left ? rect.adjusted(0, 0, -freed, 0) : rect.adjusted(freed, 0, 0, 0);
    }
    return right_to_left ? rect.adjusted(-freed, 0, 0, 0) : rect.adjusted(0, 0, freed, 0);
}

}  // namespace tovra::ui
