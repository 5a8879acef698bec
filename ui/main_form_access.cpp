// What keyboard and screen reader users need: names for the inputs, labels tied to them, a
// tab order that follows the window, and the version where it can be found.

#include <QAbstractButton>
#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include "ui/command_line.h"
#include "ui/form_services.h"
#include "ui/language.h"
#include "ui/main_form.h"

namespace tovra {

namespace {

// An input's name is its group's caption, then its label's or what tells it apart.
void NameByCaptions(QWidget* input, const QStringList& captions, QLabel* label = nullptr) {
    input->setAccessibleName(captions.join(QLatin1Char(' ')));
    if (label != nullptr) {
        label->setBuddy(input);
    }
}

// Enter presses the button that has the focus, as Space does: outside a dialog Qt's
// buttons take only Space.
class EnterPressesButton : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!enter || button == nullptr || !button->isEnabled() || key->isAutoRepeat() ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        button->click();
        return true;
    }
};

QString ProductName() {
    return QStringLiteral("TOVRA RF Tool %1").arg(QString::fromStdString(ToolVersion()));
}

}  // namespace

void TMainForm::BuildAccess() {
    const QString usart = suiGroupBox1->title();
    //: Accessible name of the port list, after the group's caption.
    NameByCaptions(suiComboBox_PcPort, {usart, tr("port")});
    NameByCaptions(suiComboBox_PcBaudRate, {usart, Label1->text()}, Label1);
    NameByCaptions(suiComboBox_PcParity, {usart, Label2->text()}, Label2);
    NameByCaptions(suiNumberEdit_RfFrequency, {suiGroupBox2->title(), Label3->text()}, Label3);
    NameByCaptions(suiComboBox_RfFactor, {suiGroupBox3->title(), Label4->text()}, Label4);
    NameByCaptions(suiComboBox_RfMode, {suiGroupBox10->title()}, Label9);
    NameByCaptions(suiComboBox_RFBW, {suiGroupBox5->title(), Label6->text()}, Label6);
    NameByCaptions(suiComboBox1, {suiGroupBox4->title()});
    NameByCaptions(suiNumberEdit_CustID_H, {suiGroupBox8->title(), tr("high byte")});
    NameByCaptions(suiNumberEdit_CustID_L, {suiGroupBox8->title(), tr("low byte")});
    NameByCaptions(suiNumberEdit_NetID, {suiGroupBox9->title()});
    NameByCaptions(suiComboBox_Power, {suiGroupBox7->title()});
    const QString module_uart = suiGroupBox6->title();
    NameByCaptions(suiComboBox_McuBaudRate, {module_uart, Label7->text()}, Label7);
    NameByCaptions(suiComboBox_McuParity, {module_uart, Label8->text()}, Label8);
    suiButton1->setAccessibleDescription(
        tr("Writes the entry chosen in the Version list to the module"));
    suiButton2->setAccessibleDescription(tr("Reads the module's version into the Version list"));
    // What the two Node ID boxes are: the id is one number of two bytes.
    const QString node_id_bytes =
        tr("The node id is one number of two bytes: high byte × 256 + low byte.");
    suiNumberEdit_CustID_H->setToolTip(tr("Node ID, high byte: 0 to 255.") + QLatin1Char('\n') +
                                       node_id_bytes);
    suiNumberEdit_CustID_L->setToolTip(tr("Node ID, low byte: 0 to 255.") + QLatin1Char('\n') +
                                       node_id_bytes);
    suiNumberEdit_NetID->setToolTip(tr("Net ID: 0 to 255."));
    auto* enter = new EnterPressesButton(this);
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(suiButton_OpenPort),
          static_cast<QAbstractButton*>(suiButton1), static_cast<QAbstractButton*>(suiButton2),
          static_cast<QAbstractButton*>(btn_WriteAll),
          static_cast<QAbstractButton*>(btn_ReadAll)}) {
        button->installEventFilter(enter);
    }
    suiStatusBar1->setAccessibleName(tr("Status"));
    img2->setAccessibleName(tr("Logo"));
    img2->setAccessibleDescription(tr("Opens the maker's web site"));

    // Group by group, as the window reads: left to right, top to bottom.
    QWidget* const order[] = {
        suiButton_OpenPort,
        suiComboBox_PcPort,
        suiComboBox_PcBaudRate,
        suiComboBox_PcParity,
        suiNumberEdit_RfFrequency,
        suiComboBox_RfFactor,
        suiComboBox_RfMode,
        suiComboBox_RFBW,
        suiComboBox1,
        suiButton1,
        suiButton2,
        suiNumberEdit_CustID_H,
        suiNumberEdit_CustID_L,
        suiNumberEdit_NetID,
        suiComboBox_Power,
        suiComboBox_McuBaudRate,
        suiComboBox_McuParity,
        btn_WriteAll,
        btn_ReadAll,
    };
    for (std::size_t i = 1; i < std::size(order); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }

    suiForm1TitleBar->SetIconToolTip(ProductName());
    QMenu* menu = suiForm1TitleBar->IconMenu();
    QAction* about = new QAction(tr("About %1").arg(ProductName()), menu);
    about->setObjectName(QStringLiteral("AboutAction"));
    connect(about, &QAction::triggered, this, &TMainForm::ShowAbout);
    //: The window's menu: writes back what the module had before the last write.
    UndoAction = new QAction(tr("Undo the last Write All…"), menu);
    UndoAction->setObjectName(QStringLiteral("UndoAction"));
    UndoAction->setEnabled(false);  // while the port is open
    connect(UndoAction, &QAction::triggered, this, &TMainForm::UndoLastWrite);
    QAction* first = menu->actions().value(0);
    menu->insertAction(first, about);
    menu->insertAction(first, UndoAction);
    menu->insertSeparator(first);
}

void TMainForm::ShowAbout() {
    if (!services_.show_about) {
        return;
    }
    const QString url = HomePageUrl().toString();
    const QString languages = WindowLanguages().join(QStringLiteral(", "));
    services_.show_about(
        tr("About TOVRA RF Tool"),
        QStringLiteral("<p><b>%1</b></p>").arg(ProductName()) +
            tr("<p>Reads and writes the settings of a LoRa radio modem module on a "
               "serial port.</p>") +
            // A build without a home page shows no line for it.
            (url.isEmpty()
                 ? QString()
                 : tr("<p>Home page: <a href=\"%1\">%1</a></p>").arg(url.toHtmlEscaped())) +
            tr("<p>The same work from a terminal or a script: <tt>tovra-rf</tt> "
               "(<tt>tovra-rf --help</tt>).</p>") +
            //: %1 is the name of this language, %2 its code, %3 the codes of all.
            tr("<p>Language: %1 (%2). To choose another, start the window with "
               "<tt>--lang</tt> and one of %3; without it, the window follows the "
               "system's language.</p>")
                .arg(WindowLanguageName(), WindowLanguage(), languages) +
            tr("<p>Built with Qt %1.</p>").arg(QString::fromLatin1(QT_VERSION_STR)));
}

}  // namespace tovra
