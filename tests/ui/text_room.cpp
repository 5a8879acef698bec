#include "text_room.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QLineEdit>
#include <QLocale>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTime>

#include "protocol/units.h"
#include "ui/main_form.h"
#include "ui/status_texts.h"

namespace {

using tovra::TMainForm;

// QLineEdit keeps this much clear on either side of its text, and one pixel above and below.
constexpr int kLineEditSideMargin = 2;
constexpr int kLineEditTopMargin = 1;

TextRoom Measure(const QWidget* control, const QString& text, QRect room) {
    // The metrics of the font the control paints with, on its own screen (the scale
    // factor decides about hinting, and with it the advances).
    const QFontMetricsF metrics(control->font(), control);
    return {control->objectName(), text,         metrics.horizontalAdvance(text),
            metrics.height(),      room.width(), room.height()};
}

QRect LineEditTextRoom(const QLineEdit* edit) {
    const QMargins margins = edit->textMargins();
    return edit->contentsRect().marginsRemoved(margins).adjusted(
        kLineEditSideMargin, kLineEditTopMargin, -kLineEditSideMargin, -kLineEditTopMargin);
}

// A fixed list draws its text in the style's edit field less a pixel either side; an
// editable one has a line edit there.
QRect ListTextRoom(const tovra::ui::ComboList* list) {
    if (list->isEditable()) {
        return LineEditTextRoom(list->lineEdit());
    }
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = list->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    return field.adjusted(1, 0, -1, 0);
}

QRect ButtonTextRoom(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// The caption is drawn 6 pixels in with 2 pixels either side of it; the same 6 pixels are
// kept clear on the right. It must not reach down into a control below it.
QRect GroupCaptionRoom(const tovra::ui::GroupBox* group) {
    const int caption_right = 6 + 2 + QFontMetrics(group->font()).horizontalAdvance(group->title());
    int first_control = group->height();
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->x() <= caption_right) {
            first_control = std::min(first_control, child->y());
        }
    }
    return QRect(0, 0, group->width() - 2 * 6 - 2 * 2, first_control);
}

// A label's text ends 2 pixels before the control to its right on its row, where the layout
// lets the label reach under that control.
constexpr int kLabelGap = 2;

QRect LabelTextRoom(const QLabel* label) {
    QRect room = label->contentsRect();
    const QRect own = label->geometry();
    for (const QWidget* sibling :
         label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect other = sibling->geometry();
        if (sibling != label && other.left() > own.left() && other.top() < own.bottom() &&
            other.bottom() > own.top()) {
            room.setRight(std::min(room.right(), other.left() - own.left() - kLabelGap - 1));
        }
    }
    return room;
}

// The status bar's panels draw their text inside a sunken cell, 4 pixels in on the left
// and 3 on the right.
QRect PanelTextRoom(const tovra::ui::StatusBar* bar, int panel) {
    return bar->PanelRect(panel).adjusted(1, 3, -2, -2).adjusted(4, 1, -3, -1);
}

QStringList EntriesOf(const tovra::ui::ComboList* list) {
    QStringList entries;
    for (int i = 0; i < list->Count(); ++i) {
        entries << list->itemText(i);
    }
    return entries;
}

}  // namespace

std::vector<TextRoom> MeasureWindowTexts(const TMainForm& form) {
    std::vector<TextRoom> measured;
    for (const auto* group : form.findChildren<tovra::ui::GroupBox*>()) {
        measured.push_back(Measure(group, group->title(), GroupCaptionRoom(group)));
    }
    for (const auto* label : form.findChildren<QLabel*>()) {
        measured.push_back(Measure(label, label->text(), LabelTextRoom(label)));
    }
    for (const auto* button : form.findChildren<QPushButton*>()) {
        QStringList captions{button->text()};
        if (button == form.suiButton_OpenPort) {
            captions = {TMainForm::tr("Open"), TMainForm::tr("Close")};
        }
        for (const QString& caption : captions) {
            measured.push_back(Measure(button, caption, ButtonTextRoom(button)));
        }
    }
    for (const auto* list : form.findChildren<tovra::ui::ComboList*>()) {
        if (list == form.suiComboBox_PcPort) {
            continue;
        }
        for (const QString& entry : EntriesOf(list)) {
            measured.push_back(Measure(list, entry, ListTextRoom(list)));
        }
    }
    // The widest values the edits keep: the frequency guard's top, a byte.
    const std::pair<const tovra::ui::NumberEdit*, QString> edits[] = {
        {form.suiNumberEdit_RfFrequency, QStringLiteral("990.00")},
        {form.suiNumberEdit_CustID_H, QStringLiteral("255")},
        {form.suiNumberEdit_CustID_L, QStringLiteral("255")},
        {form.suiNumberEdit_NetID, QStringLiteral("255")},
    };
    for (const auto& [edit, widest] : edits) {
        measured.push_back(Measure(edit, widest, LineEditTextRoom(edit)));
    }
    using tovra::StatusTexts;
    QStringList request_texts{
        QStringLiteral("......"),           StatusTexts::tr("Fail!"),
        StatusTexts::tr("Successful"),      StatusTexts::tr("Error:CheckSum!"),
        StatusTexts::tr("Error:PortLost!"), StatusTexts::tr("Error:TimeOut!")};
    // The parts of a Write All frame that can carry its end or start: the groups whose
    // bytes are free, and the checksum.
    for (const QString& part : {form.suiGroupBox2->title(), form.suiGroupBox8->title(),
                                form.suiGroupBox9->title(), StatusTexts::tr("The checksum")}) {
        for (const QString& bytes : {QStringLiteral("0D 0A"), QStringLiteral("AF AF")}) {
            request_texts << tovra::FrameBreakText(part, bytes);
        }
    }
    request_texts << tovra::OpenFailureTexts() << tovra::WriteFailureTexts()
                  << tovra::RequestOutcomeTexts();
    for (const unsigned baud : tovra::kBaudRates) {
        for (unsigned parity = 0; parity < tovra::kParityNames.size(); ++parity) {
            request_texts << tovra::ReopenText({baud, parity});
        }
    }
    const QStringList panel_texts[] = {
        {StatusTexts::tr("Opened"), StatusTexts::tr("Closed")},
        request_texts,
        {QLocale().toString(QTime(20, 58, 58), QLocale::ShortFormat)},
    };
    const tovra::ui::StatusBar* bar = form.suiStatusBar1;
    for (int panel = 0; panel < bar->PanelCount() && panel < 3; ++panel) {
        for (const QString& text : panel_texts[panel]) {
            TextRoom room = Measure(bar, text, PanelTextRoom(bar, panel));
            room.control += QStringLiteral(" panel %1").arg(panel);
            measured.push_back(room);
        }
    }
    return measured;
}
