// The window's controls: names, captions, entries, colours, geometry and initial values.

#include <type_traits>

#include <QGuiApplication>
#include <QScreen>

#include "protocol/units.h"
#include "ui/controls/skin.h"
#include "ui/list_texts.h"
#include "ui/main_form.h"
#include "ui/port_item_delegate.h"
#include "ui/port_source.h"
#include "ui/radio_tooltips.h"

// Resources of a static library must be registered by name, outside any namespace.
static void RegisterFormResources() {
    // BuildLayout calls this before anything else, so that the ":/tovra/…" paths used below for
    // the window icon, the module picture and the logo resolve.
    Q_INIT_RESOURCE(tovra_ui);
}

namespace tovra {

namespace {

// Gives a control its object name and its geometry in pixels, relative to its parent, whether that
// is the window or a group. It returns the same pointer so each maker can build, place and assign
// a control in one expression.
template <typename Control>
Control* Named(Control* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

ui::GroupBox* MakeGroup(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height) {
    return Named(new ui::GroupBox(caption, parent), name, left, top, width, height);
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int top,
                  int width, int height) {
    auto* label = Named(new QLabel(caption, parent), name, left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Every push button of the window gets the skin's button style here, so no caller styles one on
// its own.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int top, int width, int height) {
    auto* button = Named(new QPushButton(caption, parent), name, left, top, width, height);
    ui::StyleButton(button);
    return button;
}

// The selected value is an index into items. The port list passes no items and -1 because its
// entries come later from ShowPorts. Editable lists (the port and Version lists) also take typed
// text. The field colour is set once the entries are in.
ui::ComboList* MakeList(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QStringList& items, int selected, bool editable = false) {
    auto* list = Named(new ui::ComboList(parent, editable), name, left, top, width, height);
    list->SetItems(items);
    list->SetItemIndex(selected);
    ui::SetFieldColour(list, ui::kListColour);
    return list;
}

// The mask is Latin-1 text: "0.00" for the frequency, "0" for the whole-number id edits. The value
// is set after the mask, and the frame is turned off so that only the field colour marks the edit.
ui::NumberEdit* MakeNumberEdit(QWidget* parent, const char* name, int left, int top, int width,
                               int height, const char* mask, double value, QRgb colour) {
    auto* edit = Named(new ui::NumberEdit(parent), name, left, top, width, height);
    edit->setFrame(false);
    edit->SetMask(QString::fromLatin1(mask));
    edit->SetValue(value);
    ui::SetFieldColour(edit, colour);
    return edit;
}

// Turns a table into list entries. Numbers go through QString::number, so 9600 becomes "9600".
// Anything else must offer data() and size() and is read as UTF-8.
template <typename Container>
QStringList Texts(const Container& values) {
    QStringList texts;
    for (const auto& v : values) {
        // decay_t drops the const and the reference from the loop variable, so the test sees the
        // element's own type and the branch is chosen at compile time.
        if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>) {
            texts << QString::number(v);
        } else {
            texts << QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
        }
    }
    return texts;
}

}  // namespace

void TMainForm::BuildLayout() {
    RegisterFormResources();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(tr("TOVRA RF TOOL---LORA Modem"));
    // The window draws its own title bar, as the skinned frame did; no scaling of its
    // pixel coordinates beyond what the platform applies to every window.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The window is exactly 389 by 322 and cannot be resized. The status bar below, at top 301
    // with height 21 and width 389, fills its bottom edge exactly.
    setFixedSize(kClientWidth, kClientHeight);
    setFont(ui::FormFont());
    ui::SetFormPalette(this);
    setAutoFillBackground(true);
    QIcon icon;
    // Three sizes of the same icon are added, so the platform can take the one nearest to what it
    // draws.
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/tovra/icon-%1.png").arg(size), QSize(size, size));
    }
    setWindowIcon(icon);

    suiForm1TitleBar = new ui::TitleBar(this);

    const QStringList bauds = Texts(kBaudRates);
    const QStringList parities = ParityTexts();
    const ModuleSettings initial = InitialWindowSettings();
    // The module's baud code becomes a list position, or -1 when the code has no position. Both
    // baud lists, the computer's and the module's, start there, and both parity lists start at
    // initial.McuParity.
    const int initial_baud = PositionFromMcuBaudCode(initial.McuBaudCode).value_or(-1);

    //: The computer's own port settings; the caption must end before the port list, 58
    //: pixels from its start.
    suiGroupBox1 = MakeGroup(this, "suiGroupBox1", tr("Usart"), 0, 24, 129, 81);
    suiButton_OpenPort = MakeButton(suiGroupBox1, "suiButton_OpenPort", tr("Open"), 0, 14, 57, 17);
    suiComboBox_PcPort = MakeList(suiGroupBox1, "suiComboBox_PcPort", 66, 10, 57, 21, {}, -1, true);
    // The delegate is parented to the port list, which owns it; port_delegate_ only keeps a
    // pointer to it.
    port_delegate_ = new PortItemDelegate(suiComboBox_PcPort);
    suiComboBox_PcPort->setItemDelegate(port_delegate_);
    Label1 = MakeLabel(suiGroupBox1, "Label1", tr("BaudRate"), 3, 36, 57, 19);
    suiComboBox_PcBaudRate =
        MakeList(suiGroupBox1, "suiComboBox_PcBaudRate", 66, 34, 57, 21, bauds, initial_baud);
    Label2 = MakeLabel(suiGroupBox1, "Label2", tr("Parity"), 5, 56, 49, 21);
    suiComboBox_PcParity =
        MakeList(suiGroupBox1, "suiComboBox_PcParity", 66, 58, 57, 21, parities, initial.McuParity);

    suiGroupBox2 = MakeGroup(this, "suiGroupBox2", tr("RF_frequency"), 136, 24, 113, 40);
    suiNumberEdit_RfFrequency =
        MakeNumberEdit(suiGroupBox2, "suiNumberEdit_RfFrequency", 7, 17, 42, 17, "0.00",
                       initial.RfFrequency, ui::kFrequencyColour);
    Label3 = MakeLabel(suiGroupBox2, "Label3", QStringLiteral("MHz"), 53, 18, 41, 15);

    suiGroupBox3 = MakeGroup(this, "suiGroupBox3", tr("RF_Factor"), 264, 24, 121, 41);
    // The list index is the setting minus the first allowed value, so an RfFactor equal to
    // kFirstFactor selects entry 0. Bandwidth and power are indexed the same way.
    suiComboBox_RfFactor = MakeList(suiGroupBox3, "suiComboBox_RfFactor", 8, 15, 57, 21,
                                    Texts(kChips), initial.RfFactor - kFirstFactor);
    Label4 = MakeLabel(suiGroupBox3, "Label4", tr("Chips"), 72, 16, 33, 19);

    suiGroupBox10 = MakeGroup(this, "suiGroupBox10", tr("RF_Mode"), 136, 67, 113, 47);
    suiComboBox_RfMode =
        MakeList(suiGroupBox10, "suiComboBox_RfMode", 8, 17, 65, 21, ModeTexts(), initial.RfMode);
    Label9 = MakeLabel(suiGroupBox10, "Label9", tr("Mode"), 77, 19, 33, 19);

    suiGroupBox5 = MakeGroup(this, "suiGroupBox5", tr("RF_BW"), 264, 67, 121, 47);
    suiComboBox_RFBW = MakeList(suiGroupBox5, "suiComboBox_RFBW", 10, 17, 57, 21,
                                Texts(kBandwidthNames), initial.RfBw - kFirstBandwidth);
    Label6 = MakeLabel(suiGroupBox5, "Label6", QStringLiteral("Kbs"), 71, 20, 41, 19);

    suiGroupBox4 = MakeGroup(this, "suiGroupBox4", tr("Version"), 137, 117, 112, 47);
    suiComboBox1 =
        MakeList(suiGroupBox4, "suiComboBox1", 8, 16, 89, 21,
                 {QStringLiteral("v1.7"), QStringLiteral("v1.8")}, initial.VersionCode, true);

    suiGroupCtrl = MakeGroup(this, "suiGroupCtrl", tr("Control"), 264, 117, 121, 47);
    suiButton1 = MakeButton(suiGroupCtrl, "suiButton1", tr("Write"), 8, 15, 49, 24);
    suiButton2 = MakeButton(suiGroupCtrl, "suiButton2", tr("Read"), 64, 15, 49, 24);
    // The Control group starts disabled, and with it its Write and Read buttons.
    suiGroupCtrl->setEnabled(false);

    suiGroupBox8 = MakeGroup(this, "suiGroupBox8", tr("Node ID"), 136, 166, 113, 41);
    suiNumberEdit_CustID_H = MakeNumberEdit(suiGroupBox8, "suiNumberEdit_CustID_H", 8, 14, 41, 19,
                                            "0", initial.CustID_H, ui::kIdColour);
    suiNumberEdit_CustID_L = MakeNumberEdit(suiGroupBox8, "suiNumberEdit_CustID_L", 64, 14, 41, 19,
                                            "0", initial.CustID_L, ui::kIdColour);

    suiGroupBox9 = MakeGroup(this, "suiGroupBox9", tr("Net ID"), 264, 166, 57, 41);
    suiNumberEdit_NetID = MakeNumberEdit(suiGroupBox9, "suiNumberEdit_NetID", 10, 14, 39, 19, "0",
                                         initial.NetID, ui::kIdColour);

    suiGroupBox7 = MakeGroup(this, "suiGroupBox7", tr("Power"), 328, 166, 57, 41);
    QStringList powers;
    // There is one entry per level from kFirstPower through kLastPower, both included, so entry i
    // is level kFirstPower + i.
    for (int level = kFirstPower; level <= kLastPower; ++level) {
        powers << QString::number(level);
    }
    suiComboBox_Power = MakeList(suiGroupBox7, "suiComboBox_Power", 4, 16, 49, 21, powers,
                                 initial.Power - kFirstPower);

    suiGroupBox6 =
        MakeGroup(this, "suiGroupBox6", tr("Serial Port Configuration"), 136, 211, 249, 45);
    Label7 = MakeLabel(suiGroupBox6, "Label7", tr("BaudRate"), 5, 21, 54, 19);
    suiComboBox_McuBaudRate =
        MakeList(suiGroupBox6, "suiComboBox_McuBaudRate", 61, 17, 65, 21, bauds, initial_baud);
    Label8 = MakeLabel(suiGroupBox6, "Label8", tr("Parity"), 148, 21, 41, 19);
    suiComboBox_McuParity = MakeList(suiGroupBox6, "suiComboBox_McuParity", 182, 17, 49, 21,
                                     parities, initial.McuParity);

    btn_WriteAll = MakeButton(this, "btn_WriteAll", tr("Write All"), 144, 264, 97, 25);
    btn_ReadAll = MakeButton(this, "btn_ReadAll", tr("Read All"), 272, 262, 97, 27);

    img1 = Named(new ui::Picture(this), "img1", 2, 111, 131, 121);
    img1->SetImage(QPixmap(QStringLiteral(":/tovra/module.jpg")));
    img2 = Named(new ui::Picture(this), "img2", -1, 235, 135, 61);
    img2->SetImage(QPixmap(QStringLiteral(":/tovra/logo.jpg")));
    img2->setToolTip(HomePageUrl().toString());

    // The panels are added in the order of kPanelPort, kPanelRequest and kPanelTime, so
    // ShowStatus's panel numbers match them. Their widths are 120, 160 and 60, and the last one is
    // a clock.
    suiStatusBar1 = Named(new ui::StatusBar(this), "suiStatusBar1", 0, 301, 389, 21);
    suiStatusBar1->AddPanel(120, Qt::AlignLeft);
    suiStatusBar1->AddPanel(160, Qt::AlignHCenter);
    suiStatusBar1->AddPanel(60, Qt::AlignHCenter, ui::StatusBar::PanelKind::Clock);

    tmr1 = new QTimer(this);
    tmr1->setObjectName(QStringLiteral("tmr1"));
    // The timer ticks once a second and is not started here; each tick runs tmr1Timer.
    tmr1->setInterval(1000);

    (new ui::FrameBorder(this))->raise();

    // primaryScreen can be null when no screen is known, and then the window keeps its default
    // position. Otherwise it is moved by the difference between the two centres, which centres it
    // in the screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

// BindEvents needs BuildLayout to have run first: every control pointer is null until then, and
// connecting a null sender fails.
void TMainForm::BindEvents() {
    connect(suiButton_OpenPort, &QPushButton::clicked, this, &TMainForm::suiButton_OpenPortClick);
    connect(btn_WriteAll, &QPushButton::clicked, this, &TMainForm::btn_WriteAllClick);
    connect(btn_ReadAll, &QPushButton::clicked, this, &TMainForm::btn_ReadAllClick);
    connect(suiButton1, &QPushButton::clicked, this, &TMainForm::suiButton1Click);
    connect(suiButton2, &QPushButton::clicked, this, &TMainForm::suiButton2Click);
    connect(suiNumberEdit_RfFrequency, &ui::NumberEdit::Changed, this,
            &TMainForm::suiNumberEdit_RfFrequencyChange);
    connect(suiNumberEdit_CustID_H, &ui::NumberEdit::Changed, this,
            &TMainForm::suiNumberEdit_CustID_HChange);
    connect(suiNumberEdit_CustID_L, &ui::NumberEdit::Changed, this,
            &TMainForm::suiNumberEdit_CustID_LChange);
    connect(suiNumberEdit_NetID, &ui::NumberEdit::Changed, this,
            &TMainForm::suiNumberEdit_NetIDChange);
    connect(img2, &ui::Picture::Clicked, this, &TMainForm::img2Click);
    connect(tmr1, &QTimer::timeout, this, &TMainForm::tmr1Timer);

    for (ui::NumberEdit* edit : {suiNumberEdit_RfFrequency, suiNumberEdit_CustID_H,
                                 suiNumberEdit_CustID_L, suiNumberEdit_NetID}) {
        // The beep and error display come from services_, so a caller of the constructor can
        // replace how the four number edits react to bad input.
        edit->SetBeep(services_.beep);
        edit->SetErrorDisplay(services_.show_error);
    }
    // Each time the port list drops down, it asks port_listing_ for a fresh listing off the window
    // thread. The result comes back later through ShowPorts, not before the popup opens.
    suiComboBox_PcPort->SetBeforePopup([this] { port_listing_.Refresh(); });
    // Choosing an entry updates the port's description, and typing a name (editTextChanged below)
    // updates the tooltip, so both ways of naming a port keep the text current.
    connect(suiComboBox_PcPort, &QComboBox::currentIndexChanged, this,
            &TMainForm::ShowPortDescription);
    // Owned by the window; keeps the radio figures in the three tooltips current.
    new RadioTooltips(suiNumberEdit_RfFrequency, suiComboBox_RfFactor, suiComboBox_RFBW,
                      WindowRegion::FromEnvironment(), this);
    connect(suiComboBox_PcPort, &QComboBox::editTextChanged, this, &TMainForm::ShowPortToolTip);
}

}  // namespace tovra
