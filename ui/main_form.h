#pragma once

// Unit MainUnit: the configuration window.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "link/qd_serial.h"
#include "protocol/module_settings.h"
#include "ui/controls/combo_list.h"
#include "ui/controls/group_box.h"
#include "ui/controls/number_edit.h"
#include "ui/controls/picture.h"
#include "ui/controls/status_bar.h"
#include "ui/controls/title_bar.h"
#include "ui/form_services.h"
#include "ui/port_item_delegate.h"
#include "ui/port_listing.h"
#include "ui/qt_message_target.h"
#include "ui/status_texts.h"
#include "ui/window_write.h"

namespace tovra {

// The status bar's panels: the port's state, the last request's, the time.
inline constexpr int kPanelPort = 0;
inline constexpr int kPanelRequest = 1;
inline constexpr int kPanelTime = 2;

// The tool's one window: lists the ports, opens the chosen one, sends the four requests,
// shows progress and time-outs in the status bar and loads the module's replies.
// Its controls are used on the window thread only; the link's notifications, the list of
// the ports and the Write All's outcome arrive there as queued events.
class TMainForm : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 389;
    static constexpr int kClientHeight = 322;
    static constexpr int kReplyTimeoutTicks = 3;

    explicit TMainForm(FormServices services = DefaultFormServices(), QWidget* parent = nullptr);
    ~TMainForm() override;

    // The port the list selects when the window is shown (the window's --port); the first
    // port when empty or not listed.
    void SelectAtStart(const QString& port) { start_port_ = port; }

    // Handlers, bound as the layout lists them; public so that tests can drive them.
    void FormShow();
    void FormDestroy();
    void suiButton_OpenPortClick();
    void btn_WriteAllClick();
    void btn_ReadAllClick();
    void suiButton1Click();
    void suiButton2Click();
    void suiNumberEdit_RfFrequencyChange();
    void suiNumberEdit_CustID_HChange();
    void suiNumberEdit_CustID_LChange();
    void suiNumberEdit_NetIDChange();
    void img2Click();
    void tmr1Timer();
    // The icon menu's About entry: the version, the home page, the command-line tool.
    void ShowAbout();
    // The icon menu's "Undo the last Write All…": after the user agrees, writes back the
    // settings the module on the open port had before its last write, found in the ledger
    // as tovra-rf restore finds them, and records it as a restore.
    void UndoLastWrite();
    void OnModuleReply(std::uintptr_t w_param);

    void ShowStatus(const QString& text, int panel);

    QDSerial* Link() const { return link_.get(); }

    // Controls, by the names of the layout.
    ui::TitleBar* suiForm1TitleBar = nullptr;
    ui::GroupBox* suiGroupBox1 = nullptr;
    QPushButton* suiButton_OpenPort = nullptr;
    ui::ComboList* suiComboBox_PcPort = nullptr;
    QLabel* Label1 = nullptr;
    ui::ComboList* suiComboBox_PcBaudRate = nullptr;
    QLabel* Label2 = nullptr;
    ui::ComboList* suiComboBox_PcParity = nullptr;
    ui::GroupBox* suiGroupBox2 = nullptr;
    ui::NumberEdit* suiNumberEdit_RfFrequency = nullptr;
    QLabel* Label3 = nullptr;
    ui::GroupBox* suiGroupBox3 = nullptr;
    ui::ComboList* suiComboBox_RfFactor = nullptr;
    QLabel* Label4 = nullptr;
    ui::GroupBox* suiGroupBox10 = nullptr;
    ui::ComboList* suiComboBox_RfMode = nullptr;
    QLabel* Label9 = nullptr;
    ui::GroupBox* suiGroupBox5 = nullptr;
    ui::ComboList* suiComboBox_RFBW = nullptr;
    QLabel* Label6 = nullptr;
    ui::GroupBox* suiGroupBox4 = nullptr;
    ui::ComboList* suiComboBox1 = nullptr;
    ui::GroupBox* suiGroupCtrl = nullptr;
    QPushButton* suiButton1 = nullptr;
    QPushButton* suiButton2 = nullptr;
    ui::GroupBox* suiGroupBox8 = nullptr;
    ui::NumberEdit* suiNumberEdit_CustID_H = nullptr;
    ui::NumberEdit* suiNumberEdit_CustID_L = nullptr;
    ui::GroupBox* suiGroupBox9 = nullptr;
    ui::NumberEdit* suiNumberEdit_NetID = nullptr;
    ui::GroupBox* suiGroupBox7 = nullptr;
    ui::ComboList* suiComboBox_Power = nullptr;
    ui::GroupBox* suiGroupBox6 = nullptr;
    QLabel* Label7 = nullptr;
    ui::ComboList* suiComboBox_McuBaudRate = nullptr;
    QLabel* Label8 = nullptr;
    ui::ComboList* suiComboBox_McuParity = nullptr;
    QPushButton* btn_WriteAll = nullptr;
    QPushButton* btn_ReadAll = nullptr;
    ui::Picture* img1 = nullptr;
    ui::Picture* img2 = nullptr;
    ui::StatusBar* suiStatusBar1 = nullptr;
    QTimer* tmr1 = nullptr;
    QAction* UndoAction = nullptr;  // in the title bar's icon menu

    std::uint32_t RecvMessage = 0;
    std::int32_t ReplyTicks = -1;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildLayout();  // main_form_layout.cpp
    void BindEvents();
    // Names every input by its captions for assistive technology, ties the labels to their
    // inputs, sets the keyboard's tab order and puts the version in the icon menu.
    void BuildAccess();  // main_form_access.cpp
    void ShowPortOpenState();
    void ShowPortClosedState();
    // What a shown window and a closed port have in common: the port lists on, the
    // request buttons off, "Closed" and "Open".
    void ShowClosedPortControls();
    void StartRequest();
    // The request panel's text with the whole story in the status bar's tooltip.
    void ShowRequestStatus(const QString& text, const QString& explanation = QString());
    // A number the user typed was out of range and the guard replaced it: the range in the
    // panel, what happened in the tooltip. Silent while a reply's values are loaded.
    void ShowGuardStatus(const QString& text, const QString& explanation);
    // The id edits' guard: above 255 becomes 255; name is the byte's, as the tooltip gives it.
    void GuardByte(ui::NumberEdit* edit, const QString& name);
    // A good reply (with the settings it carries, if any): "Successful", or where a Write All
    // moved the module's UART away from the port's line, what to reopen the port at.
    void ShowReplyStatus(const ModuleSettings* settings, const QString& story = QString());
    // The module UART a Write All of these settings sets.
    static PortLine ModuleLine(const ModuleSettings& settings);
    // A list of the ports has come (port_listing_): shown, keeping the port chosen or typed.
    void ShowPorts(std::vector<PortInfo> ports);
    bool ListShows(const std::vector<PortInfo>& ports) const;  // the list shows these already
    void FillPortList(const std::vector<PortInfo>& ports);
    void ShowPortDescription();
    void ShowPortToolTip();
    // The Write All's own road (main_form_write.cpp): the port is lent to the write path,
    // which reads the module, records it in the ledger, writes and reads back; then the
    // window takes the port back and shows how it went.
    void StartRecordedWrite(const ModuleSettings& settings, bool restore = false);
    void OnWriteDone(WindowWriteOutcome outcome);
    void ShowWriteOutcome(const WindowWriteOutcome& outcome);
    ModuleSettings SettingsFromWindow() const;  // main_form_settings.cpp
    void LoadSettings(const ModuleSettings& settings);
    // Why a Write All of these settings could never reach the module: a short text for the
    // status bar's request panel and the whole story for its tooltip.
    struct Unsendable {
        QString panel_text;
        QString explanation;
    };
    std::optional<Unsendable> UnsendableSettings(const ModuleSettings& settings) const;

    PortItemDelegate* port_delegate_ = nullptr;  // owned by the port list
    FormServices services_;
    QtMessageTarget target_;  // declared before the link, which posts to it
    std::unique_ptr<Channel<QDSerial>> link_;
    bool shown_ = false;
    // The port as opened and its line, for the advice after a time-out or a new module UART.
    std::string opened_port_;
    PortLine opened_line_;
    // The module's own UART as last seen on this port: in a reply, or set by a Write All.
    std::optional<PortLine> module_line_;
    // The Write All whose reply is awaited, if that is the request out: the module UART it
    // sets and whether that moves the UART from where it was.
    struct AwaitedWrite {
        PortLine line;
        bool moves_uart = false;
    };
    std::optional<AwaitedWrite> awaited_write_;
    // Where an answered Write All moved the module's UART; reset by any later good reply
    // to another request, which shows the module on the port's line.
    std::optional<PortLine> module_moved_to_;
    // The Write All on its way, which has the port while it runs; stopped first when the
    // window goes.
    WindowWriteJob write_job_;
    // Where the keyboard focus was when the Write All started, given back when it ends.
    QPointer<QWidget> focus_before_write_;
    bool loading_ = false;  // a reply's values are being loaded into the controls
    QString start_port_;
    bool ports_listed_ = false;  // a list of the ports has been shown
    // Lists the ports off the window thread, when the window is shown and when the list
    // drops down. Last, so that it ends a listing under way before anything it uses goes.
    PortListing port_listing_;
};

}  // namespace tovra
