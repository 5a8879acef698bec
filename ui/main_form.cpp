#include "ui/main_form.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QLineEdit>
#include <QLocale>
#include <QShowEvent>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "ui/port_item_delegate.h"
#include "ui/port_source.h"

namespace tovra {

namespace {
constexpr int kPopupMargin = 12;
constexpr int kPopupMaxWidth = 420;

QString ShortTime(const QTime& time) {
    return QLocale().toString(time, QLocale::ShortFormat);
}
}  // namespace

TMainForm::TMainForm(FormServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      target_(this),
      port_listing_(this, services_.list_ports,
                    [this](std::vector<PortInfo> ports) { ShowPorts(std::move(ports)); }) {
    BuildLayout();
    BindEvents();
    BuildAccess();
    RecvMessage = RegisterWindowMessage(kReplyMessageName);
    link_ = std::make_unique<Channel<QDSerial>>();
    link_->SetNotifyTarget(&target_, RecvMessage);
    ReplyTicks = -1;
}

TMainForm::~TMainForm() {
    FormDestroy();
}

bool TMainForm::event(QEvent* event) {
    if (event->type() == ModuleReplyEvent::kType) {
        const auto* reply = static_cast<ModuleReplyEvent*>(event);
        if (reply->Message() != 0 && reply->Message() == RecvMessage) {
            OnModuleReply(reply->WParam());
            return true;
        }
    }
    return QWidget::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Restoring a minimised window is not a new showing of the form.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::ShowStatus(const QString& text, int panel) {
    if (panel < 3) {
        suiStatusBar1->SetPanelText(panel, text);
    }
}

void TMainForm::FormShow() {
    port_listing_.Refresh();  // ShowPorts picks the port to start with when the list comes
    ShowClosedPortControls();
    ShowStatus(ShortTime(services_.clock()), kPanelTime);
    tmr1->start();
}

void TMainForm::ShowPorts(std::vector<PortInfo> ports) {
    const bool first = !ports_listed_;
    ports_listed_ = true;
    if (!ListShows(ports)) {
        FillPortList(ports);
        // A drop-down already open is laid out again for the rows it now holds.
        if (suiComboBox_PcPort->view()->isVisible()) {
            suiComboBox_PcPort->QComboBox::showPopup();
        }
    }
    // The first list picks the port to start with, unless the user has typed one meanwhile.
    if (first && suiComboBox_PcPort->Count() > 0 && suiComboBox_PcPort->Text().isEmpty()) {
        const int wanted = start_port_.isEmpty() ? -1 : suiComboBox_PcPort->findText(start_port_);
        suiComboBox_PcPort->SetItemIndex(wanted >= 0 ? wanted : 0);
    }
}

bool TMainForm::ListShows(const std::vector<PortInfo>& ports) const {
    if (static_cast<int>(ports.size()) != suiComboBox_PcPort->Count()) {
        return false;
    }
    for (int row = 0; row < suiComboBox_PcPort->Count(); ++row) {
        const PortInfo& port = ports[static_cast<std::size_t>(row)];
        if (suiComboBox_PcPort->itemText(row) != QString::fromStdString(port.name) ||
            suiComboBox_PcPort->itemData(row, PortItemDelegate::kDescriptionRole).toString() !=
                QString::fromStdString(port.description)) {
            return false;
        }
    }
    return true;
}

void TMainForm::FillPortList(const std::vector<PortInfo>& ports) {
    const QString previous = suiComboBox_PcPort->Text();
    const bool was_selected = suiComboBox_PcPort->ItemIndex() >= 0;
    const QSignalBlocker quiet(suiComboBox_PcPort);
    suiComboBox_PcPort->clear();
    const QFontMetrics metrics(suiComboBox_PcPort->view()->font());
    int name_width = 0;
    for (const PortInfo& port : ports) {
        const QString name = QString::fromStdString(port.name);
        const QString description = QString::fromStdString(port.description);
        name_width = std::max(name_width, metrics.horizontalAdvance(name));
        suiComboBox_PcPort->addItem(name);
        const int row = suiComboBox_PcPort->count() - 1;
        suiComboBox_PcPort->setItemData(row, description, PortItemDelegate::kDescriptionRole);
        suiComboBox_PcPort->setItemData(row, description, Qt::ToolTipRole);
    }
    port_delegate_->SetNameWidth(name_width);
    // The drop-down is wider than the list itself, so that the descriptions can be read.
    QAbstractItemView* popup = suiComboBox_PcPort->view();
    popup->setMinimumWidth(std::min(popup->sizeHintForColumn(0) + kPopupMargin, kPopupMaxWidth));
    suiComboBox_PcPort->SetItemIndex(-1);
    const int again = suiComboBox_PcPort->findText(previous);
    if (was_selected && again >= 0) {
        suiComboBox_PcPort->SetItemIndex(again);
    } else if (suiComboBox_PcPort->isEditable()) {
        suiComboBox_PcPort->setEditText(previous);  // a typed path stays as typed
    }
    ShowPortDescription();
}

void TMainForm::ShowPortDescription() {
    ShowPortToolTip();
    // While it is edited, a long device path shows its end, where the part that tells ports
    // apart is.
    if (QLineEdit* edit = suiComboBox_PcPort->lineEdit()) {
        edit->setCursorPosition(static_cast<int>(edit->text().size()));
    }
}

void TMainForm::ShowPortToolTip() {
    const int index = suiComboBox_PcPort->ItemIndex();
    const QString description =
        index >= 0 ? suiComboBox_PcPort->itemData(index, Qt::ToolTipRole).toString() : QString();
    // A name too long for the list is shown with its middle left out; the tooltip has it whole.
    QStringList lines;
    if (suiComboBox_PcPort->TextElided()) {
        lines << suiComboBox_PcPort->Text();
    }
    if (!description.isEmpty()) {
        lines << description;
    }
    suiComboBox_PcPort->setToolTip(lines.join(QLatin1Char('\n')));
}

void TMainForm::suiButton_OpenPortClick() {
    module_moved_to_.reset();
    module_line_.reset();
    if (link_->IsOpen()) {
        link_->Close();
        suiStatusBar1->setToolTip(QString());
        ShowPortClosedState();
        return;
    }
    const std::string port = PortToOpen(suiComboBox_PcPort->Text().toStdString());
    const unsigned baud = suiComboBox_PcBaudRate->Text().toUInt();
    const int parity = suiComboBox_PcParity->ItemIndex();
    // The list position is the parity's code; the channel refuses any other value.
    link_->Open(port, baud, static_cast<Parity>(parity));
    if (link_->IsOpen()) {
        opened_port_ = port;
        opened_line_ = {baud, static_cast<unsigned>(parity)};
        suiStatusBar1->setToolTip(QString());
        ShowPortOpenState();
        return;
    }
    // Why the port did not open, in the panel where it is seen at once; the whole message,
    // with what to do about it, in the tooltip.
    const SerialError why = link_->LastError();
    ShowPortClosedState();
    ShowRequestStatus(OpenFailureText(why.kind, port), QString::fromStdString(why.message));
}

void TMainForm::ShowPortOpenState() {
    ShowStatus(StatusTexts::tr("Opened"), kPanelPort);
    suiComboBox_PcPort->setEnabled(false);
    suiComboBox_PcBaudRate->setEnabled(false);
    suiComboBox_PcParity->setEnabled(false);
    btn_WriteAll->setEnabled(true);
    btn_ReadAll->setEnabled(true);
    //: The port's button, 57 pixels wide: closes the port.
    suiButton_OpenPort->setText(tr("Close"));
    suiGroupCtrl->setEnabled(true);
    UndoAction->setEnabled(true);
}

void TMainForm::ShowClosedPortControls() {
    ShowStatus(StatusTexts::tr("Closed"), kPanelPort);
    suiComboBox_PcPort->setEnabled(true);
    suiComboBox_PcBaudRate->setEnabled(true);
    suiComboBox_PcParity->setEnabled(true);
    btn_WriteAll->setEnabled(false);
    btn_ReadAll->setEnabled(false);
    suiButton_OpenPort->setText(tr("Open"));
    UndoAction->setEnabled(false);
}

void TMainForm::ShowPortClosedState() {
    ShowClosedPortControls();
    ShowStatus(QStringLiteral(" "), kPanelRequest);
    suiGroupCtrl->setEnabled(false);
}

void TMainForm::StartRequest() {
    ReplyTicks = 0;
    awaited_write_.reset();
    ShowRequestStatus(QStringLiteral("......"));
}

void TMainForm::ShowRequestStatus(const QString& text, const QString& explanation) {
    ShowStatus(text, kPanelRequest);
    // As rich text, so that a long line wraps instead of running off the screen.
    suiStatusBar1->setToolTip(explanation.isEmpty()
                                  ? QString()
                                  : QStringLiteral("<p>%1</p>")
                                        .arg(explanation.toHtmlEscaped().replace(
                                            QLatin1Char('\n'), QStringLiteral("<br>"))));
}

void TMainForm::ShowGuardStatus(const QString& text, const QString& explanation) {
    if (!loading_) {
        ShowRequestStatus(text, explanation);
    }
}

PortLine TMainForm::ModuleLine(const ModuleSettings& settings) {
    return {BaudFromMcuBaudCode(settings.McuBaudCode).value_or(0), settings.McuParity};
}

void TMainForm::ShowReplyStatus(const ModuleSettings* settings, const QString& story) {
    const std::optional<AwaitedWrite> written = awaited_write_;
    awaited_write_.reset();
    if (written) {
        // The module answers a Write All at its old setting and takes the new one after.
        module_line_ = written->line;
        module_moved_to_ =
            written->moves_uart ? std::optional<PortLine>(written->line) : std::nullopt;
    } else {
        // It answered on the port's line, so it is there, whatever its reply says.
        module_moved_to_.reset();
        if (settings != nullptr) {
            module_line_ = ModuleLine(*settings);
        }
    }
    if (module_moved_to_ && link_->IsOpen()) {
        const QString reopen = ReopenExplanation(opened_port_, opened_line_, *module_moved_to_);
        ShowRequestStatus(ReopenText(*module_moved_to_),
                          story.isEmpty() ? reopen : reopen + QLatin1Char('\n') + story);
        return;
    }
    ShowRequestStatus(StatusTexts::tr("Successful"), story);
}

void TMainForm::btn_ReadAllClick() {
    if (!link_->IsOpen()) {
        ShowStatus(StatusTexts::tr("Fail!"), kPanelRequest);
        return;
    }
    link_->ReadAll();  // a request that does not go out ends in the time-out
    StartRequest();
}

void TMainForm::btn_WriteAllClick() {
    if (!link_->IsOpen()) {
        ShowStatus(StatusTexts::tr("Fail!"), kPanelRequest);
        return;
    }
    const ModuleSettings settings = SettingsFromWindow();
    // The frame has no escaping: settings whose bytes hold 0D 0A or AF AF would end or
    // restart it, and the module could never receive them. Nothing is sent then.
    if (const auto why = UnsendableSettings(settings)) {
        ShowRequestStatus(why->panel_text, why->explanation);
        return;
    }
    StartRecordedWrite(settings);
}

void TMainForm::suiButton1Click() {
    const std::uint8_t code = suiComboBox1->ItemIndex() == 0 ? 0 : 1;
    const Frame13 frame = BuildVersionWriteFrame(code);
    link_->WriteFrame(frame);
    StartRequest();
}

void TMainForm::suiButton2Click() {
    const Frame13 frame = BuildVersionReadFrame();
    link_->WriteFrame(frame);
    StartRequest();
}

void TMainForm::OnModuleReply(std::uintptr_t w_param) {
    // While a Write All has the port, what the window's closed link still had on its way
    // belongs to no request of the window's.
    if (!link_ || write_job_.Running()) {
        return;
    }
    switch (w_param) {
        case kNotifyGood: {
            ReplyTicks = -1;
            // Taking the copy clears VersionReady in the link: each version is taken once.
            const ModuleSettings decoded = link_->TakeDecoded();
            if (decoded.VersionReady == 1) {
                ShowReplyStatus(nullptr);
                suiComboBox1->SetItemIndex(decoded.VersionCode);
                return;
            }
            ShowReplyStatus(&decoded);
            LoadSettings(decoded);
            return;
        }
        case kNotifyChecksumError:
            ReplyTicks = -1;
            awaited_write_.reset();
            ShowRequestStatus(StatusTexts::tr("Error:CheckSum!"));
            return;
        case kNotifyAcknowledged:
            ReplyTicks = -1;
            ShowReplyStatus(nullptr);
            return;
        case kNotifyPortLost: {
            ReplyTicks = -1;
            const QString reason = QString::fromStdString(link_->ReaderError().message);
            link_->Close();
            awaited_write_.reset();
            module_moved_to_.reset();
            module_line_.reset();
            ShowPortClosedState();
            ShowRequestStatus(StatusTexts::tr("Error:PortLost!"), reason);
            return;
        }
        default:
            return;  // not a notification this window knows; an awaited count goes on
    }
}

void TMainForm::tmr1Timer() {
    ShowStatus(ShortTime(services_.clock()), kPanelTime);
    if (ReplyTicks >= 0) {
        ++ReplyTicks;
        if (ReplyTicks >= kReplyTimeoutTicks) {
            ReplyTicks = -1;
            TimeOutContext context{opened_port_, opened_line_, module_moved_to_, std::nullopt};
            if (awaited_write_ && awaited_write_->moves_uart) {
                context.write_may_have_moved_to = awaited_write_->line;
            }
            awaited_write_.reset();
            ShowRequestStatus(StatusTexts::tr("Error:TimeOut!"), TimeOutExplanation(context));
        }
    }
}

void TMainForm::suiNumberEdit_RfFrequencyChange() {
    const double mhz = suiNumberEdit_RfFrequency->Value();
    if (mhz > kMaxFrequencyMHz || (mhz >= kFrequencyGuardFromMHz && mhz < kMinFrequencyMHz)) {
        suiNumberEdit_RfFrequency->SetValue(kFrequencyGuardFallbackMHz);
        const auto shown = [](double value) { return QLocale().toString(value, 'f', 2); };
        ShowGuardStatus(FrequencyRangeText(),
                        tr("%1 MHz is outside %2 to %3 MHz, the frequencies the module tunes: "
                           "%4 was set to %5 MHz.")
                            .arg(shown(mhz), shown(kMinFrequencyMHz), shown(kMaxFrequencyMHz),
                                 suiGroupBox2->title(), shown(kFrequencyGuardFallbackMHz)));
    }
}

void TMainForm::GuardByte(ui::NumberEdit* edit, const QString& name) {
    const double typed = edit->Value();
    if (typed > 255) {
        edit->SetValue(255);
        ShowGuardStatus(ByteRangeText(), tr("%1 is more than %2 holds (0 to 255): it was set to "
                                            "255.")
                                             .arg(QLocale().toString(typed, 'f', 0), name));
    }
}

void TMainForm::suiNumberEdit_CustID_HChange() {
    GuardByte(suiNumberEdit_CustID_H, suiNumberEdit_CustID_H->accessibleName());
}
void TMainForm::suiNumberEdit_CustID_LChange() {
    GuardByte(suiNumberEdit_CustID_L, suiNumberEdit_CustID_L->accessibleName());
}
void TMainForm::suiNumberEdit_NetIDChange() {
    GuardByte(suiNumberEdit_NetID, suiNumberEdit_NetID->accessibleName());
}

void TMainForm::img2Click() {
    // The address is the builder's to set (TOVRA_HOMEPAGE_URL); without one, nothing opens.
    if (const QUrl url = HomePageUrl(); !url.isEmpty()) {
        services_.open_url(url);
    }
}

void TMainForm::FormDestroy() {
    tmr1->stop();
    write_job_.Stop();  // ends its waits; what it sent stays recorded
    link_.reset();      // closes the port and ends the reader before the window goes
}

}  // namespace tovra
