#include "ui/controls/combo_list.h"

#include <QAbstractItemView>
#include <QLineEdit>

#include "ui/controls/elided_line_edit.h"
#include "ui/controls/list_style.h"

namespace tovra::ui {

ComboList::ComboList(QWidget* parent, bool editable) : QComboBox(parent) {
    setStyle(ListStyle::Shared());
    // The drop-down too: a platform style may select entries with a pale colour and dark
    // text, where the window's palette and the port list's entries draw white on dark blue.
    view()->setStyle(ListStyle::Shared());
    if (editable) {
        setLineEdit(new ElidedLineEdit(this));
        // Typed text must stay what was typed: no completion into an entry, no new entries.
        setCompleter(nullptr);
        setInsertPolicy(QComboBox::NoInsert);
    }
}

int ComboList::ItemIndex() const {
    const int index = currentIndex();
    if (index >= 0 && isEditable() && lineEdit()->text() != itemText(index)) {
        return -1;  // the user typed over the selected entry
    }
    return index;
}

void ComboList::SetItemIndex(int index) {
    const int selected = index >= 0 && index < count() ? index : -1;
    setCurrentIndex(selected);
    // Selecting the entry that is already current changes nothing in QComboBox, but
    // text typed over it must give way to the entry (or to nothing) all the same.
    if (isEditable()) {
        const QString shown = selected >= 0 ? itemText(selected) : QString();
        if (lineEdit()->text() != shown) {
            setEditText(shown);
        }
    }
}

bool ComboList::TextElided() const {
    const auto* edit = qobject_cast<const ElidedLineEdit*>(lineEdit());
    return edit != nullptr && edit->TextElided();
}

void ComboList::SetItems(const QStringList& items) {
    clear();
    addItems(items);
}

void ComboList::showPopup() {
    if (before_popup_) {
        before_popup_();
    }
    QComboBox::showPopup();
}

}  // namespace tovra::ui
