// What keyboard and screen reader users need: names for the inputs, labels tied to them, a
// tab order that follows the window, and the version where it can be found.

#include <QAction>
#include <QMenu>

#include "ui/command_line.h"
#include "ui/form_services.h"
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

QString ProductName() {
    return QStringLiteral("TOVRA RF Tool %1").arg(QString::fromStdString(ToolVersion()));
}

}  // namespace

void TMainForm::BuildAccess() {
    const QString usart = suiGroupBox1->title();
    NameByCaptions(suiComboBox_PcPort, {usart, QStringLiteral("port")});
    NameByCaptions(suiComboBox_PcBaudRate, {usart, Label1->text()}, Label1);
    NameByCaptions(suiComboBox_PcParity, {usart, Label2->text()}, Label2);
    NameByCaptions(suiNumberEdit_RfFrequency, {suiGroupBox2->title(), Label3->text()}, Label3);
    NameByCaptions(suiComboBox_RfFactor, {suiGroupBox3->title(), Label4->text()}, Label4);
    NameByCaptions(suiComboBox_RfMode, {suiGroupBox10->title()}, Label9);
    NameByCaptions(suiComboBox_RFBW, {suiGroupBox5->title(), Label6->text()}, Label6);
    NameByCaptions(suiComboBox1, {suiGroupBox4->title()});
    NameByCaptions(suiNumberEdit_CustID_H, {suiGroupBox8->title(), QStringLiteral("high byte")});
    NameByCaptions(suiNumberEdit_CustID_L, {suiGroupBox8->title(), QStringLiteral("low byte")});
    NameByCaptions(suiNumberEdit_NetID, {suiGroupBox9->title()});
    NameByCaptions(suiComboBox_Power, {suiGroupBox7->title()});
    const QString module_uart = suiGroupBox6->title();
    NameByCaptions(suiComboBox_McuBaudRate, {module_uart, Label7->text()}, Label7);
    NameByCaptions(suiComboBox_McuParity, {module_uart, Label8->text()}, Label8);
    suiButton1->setAccessibleDescription(
        QStringLiteral("Writes the entry chosen in the Version list to the module"));
    suiButton2->setAccessibleDescription(
        QStringLiteral("Reads the module's version into the Version list"));
    suiStatusBar1->setAccessibleName(QStringLiteral("Status"));
    img2->setAccessibleName(QStringLiteral("Logo"));
    img2->setAccessibleDescription(QStringLiteral("Opens the maker's web site"));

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
    QAction* about = new QAction(QStringLiteral("About %1").arg(ProductName()), menu);
    about->setObjectName(QStringLiteral("AboutAction"));
    connect(about, &QAction::triggered, this, &TMainForm::ShowAbout);
    QAction* first = menu->actions().value(0);
    menu->insertAction(first, about);
    menu->insertSeparator(first);
}

void TMainForm::ShowAbout() {
    if (!services_.show_about) {
        return;
    }
    const QString url = HomePageUrl().toString();
    services_.show_about(
        QStringLiteral("About TOVRA RF Tool"),
        QStringLiteral("<p><b>%1</b></p>"
                       "<p>Reads and writes the settings of a LoRa radio modem module on a "
                       "serial port.</p>"
                       "<p>Home page: <a href=\"%2\">%2</a></p>"
                       "<p>The same work from a terminal or a script: <tt>tovra-rf</tt> "
                       "(<tt>tovra-rf --help</tt>).</p>"
                       "<p>Built with Qt %3.</p>")
            .arg(ProductName(), url.toHtmlEscaped(), QString::fromLatin1(QT_VERSION_STR)));
}

}  // namespace tovra
