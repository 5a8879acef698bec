// What the window gives people who read it with low vision, a screen reader or the keyboard
// alone: text that stands out from its background in every state of every control, inputs
// named by their captions, a tab order that follows the window, and the version on hand.

#include <cmath>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QSignalBlocker>
#include <QTest>
#include <QToolTip>

#include "form_fixture.h"
#include "suites.h"
#include "ui/command_line.h"
#include "ui/controls/elided_line_edit.h"
#include "ui/port_item_delegate.h"

using tovra::TMainForm;
using tovra::ui::ComboList;
using tovra::ui::GroupBox;
using tovra::ui::NumberEdit;

namespace {

// WCAG 2.1 AA for normal text.
constexpr double kMinimumContrast = 4.5;
const char* const kLongPort = "/run/user/1000/tovra-rf/ports/sim0";

// WCAG 2.1 relative luminance of an sRGB colour.
double Luminance(QRgb colour) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QImage Picture(QWidget* widget) {
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The contrast of a text against what lies under it: the pictures of the widget with and
// without its text differ only where the text is, and there the one shows the text's colour
// over the background the other shows. Antialiased edges are blends of the two, so the
// strongest pixel is the text's own colour. 0 when no pixel differs (no text drawn).
double TextContrast(const QImage& with, const QImage& without, QRect area = QRect()) {
    if (area.isNull()) {
        area = with.rect();
    }
    double best = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb a = with.pixel(x, y);
            const QRgb b = without.pixel(x, y);
            if (a != b) {
                best = std::max(best, Contrast(a, b));
            }
        }
    }
    return best;
}

// Enables a control and every group above it, as the open port does.
void EnableWithAncestors(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        w->setEnabled(true);
    }
}

// The text a control draws while its contrast is measured. Its straight strokes are whole
// pixels wide in any face, so that some pixels show the text's colour unblended; the
// entries' own rounded digits ("9600") are antialiased everywhere.
const QString kProbe = QStringLiteral("HEL");

// Sets the text a control draws (the probe, or nothing), leaving everything else as it was.
// False for a control without text.
bool SetShownText(TMainForm& form, QWidget* control, const QString& text) {
    const auto set_edit = [&text](QLineEdit* edit) {
        const bool selected = edit->hasSelectedText();
        const QSignalBlocker quiet(edit);
        edit->setText(text);
        if (selected) {
            edit->selectAll();
        }
    };
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->setText(text);
    } else if (auto* list = qobject_cast<ComboList*>(control)) {
        if (QLineEdit* edit = list->lineEdit()) {
            set_edit(edit);
        } else {
            const QSignalBlocker quiet(list);
            list->setItemText(list->currentIndex(), text);
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        set_edit(edit);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* group = qobject_cast<GroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* bar = qobject_cast<tovra::ui::StatusBar*>(control)) {
        for (int i = 0; i < bar->PanelCount(); ++i) {
            bar->SetPanelText(i, text);
        }
    } else if (control == form.suiForm1TitleBar) {
        form.setWindowTitle(text);
    } else {
        return false;
    }
    return true;
}

// Puts a control into one of its states, and back when it goes: its groups' enabling, the
// pointer over it, a pressed button, the focus.
class StateScope {
  public:
    StateScope(QWidget* control, const QString& state) : control_(control) {
        for (QWidget* w = control; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
            disabled_.append({w, w->testAttribute(Qt::WA_ForceDisabled)});
        }
        if (state == u"disabled") {
            control->setEnabled(false);
            return;
        }
        EnableWithAncestors(control);
        if (state == u"hovered") {
            control->setAttribute(Qt::WA_UnderMouse, true);
        } else if (state == u"pressed") {
            qobject_cast<QPushButton*>(control)->setDown(true);
        } else if (state == u"focused") {
            control->setFocus(Qt::TabFocusReason);
            if (auto* list = qobject_cast<ComboList*>(control); list && list->lineEdit()) {
                list->lineEdit()->selectAll();
            } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                edit->selectAll();
            }
        }
        control->update();
    }
    ~StateScope() {
        control_->setAttribute(Qt::WA_UnderMouse, false);
        if (auto* button = qobject_cast<QPushButton*>(control_)) {
            button->setDown(false);
        }
        control_->clearFocus();
        // From the outermost group in, so that each keeps its own setting.
        for (auto it = disabled_.crbegin(); it != disabled_.crend(); ++it) {
            it->first->setEnabled(!it->second);
        }
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

  private:
    QWidget* control_;
    QList<std::pair<QWidget*, bool>> disabled_;
};

QStringList StatesOf(const QWidget* control) {
    if (qobject_cast<const QPushButton*>(control)) {
        return {"enabled", "disabled", "hovered", "pressed", "focused"};
    }
    if (qobject_cast<const ComboList*>(control) || qobject_cast<const QLineEdit*>(control)) {
        return {"enabled", "disabled", "focused"};
    }
    if (qobject_cast<const QLabel*>(control) || qobject_cast<const GroupBox*>(control)) {
        return {"enabled", "disabled"};
    }
    return {"enabled"};
}

// Palette pairs of text and background that a control's parts draw with.
void CheckPalettePairs(const QString& what, const QPalette& palette) {
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {QPalette::Text, QPalette::Base},
        {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::WindowText, QPalette::Window},
    };
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const auto& [text, background] : pairs) {
            const double c =
                Contrast(palette.color(group, text).rgb(), palette.color(group, background).rgb());
            QVERIFY2(c >= kMinimumContrast,
                     qPrintable(QStringLiteral("%1: group %2, roles %3 on %4: %5:1")
                                    .arg(what)
                                    .arg(group)
                                    .arg(text)
                                    .arg(background)
                                    .arg(c, 0, 'f', 2)));
        }
    }
}

class ShownForm {
  public:
    ShownForm() : f({Port(kLongPort, "simulated module"), Port("/dev/ttyUSB0", "FT232R")}) {
        f->show();
        f->tmr1->stop();
        f->activateWindow();
    }
    // Shown, active, and its ports listed (off the window thread).
    bool Ready() {
        return QTest::qWaitForWindowActive(f.form.get()) &&
               QTest::qWaitFor([this] { return f->suiComboBox_PcPort->Count() == 2; });
    }
    FormFixture f;
};

QString FocusedName() {
    const QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w->objectName() : QString();
}

}  // namespace

class AccessTest : public QObject {
    Q_OBJECT

  private slots:
    // Every control with text, in each of its states, drawn with and without its text. One
    // window for all of them: a control is put back as it was after each measurement.
    void TextContrastInEveryState() {
        ShownForm shown;
        QVERIFY(shown.Ready());
        TMainForm& form = *shown.f;
        QList<QWidget*> controls{form.suiForm1TitleBar, form.suiStatusBar1};
        for (QWidget* w : form.findChildren<QWidget*>()) {
            if (qobject_cast<QPushButton*>(w) || qobject_cast<ComboList*>(w) ||
                qobject_cast<NumberEdit*>(w) || qobject_cast<QLabel*>(w) ||
                qobject_cast<GroupBox*>(w)) {
                controls << w;
            }
        }
        QStringList failures;
        int measured = 0;
        for (QWidget* w : controls) {
            for (const QString& state : StatesOf(w)) {
                const StateScope scope(w, state);
                QVERIFY(SetShownText(form, w, kProbe));
                QApplication::processEvents();
                const QImage with = Picture(w);
                QVERIFY(SetShownText(form, w, QString()));
                const QImage without = Picture(w);
                const double contrast = TextContrast(with, without);
                ++measured;
                if (contrast < kMinimumContrast) {
                    failures << QStringLiteral("%1 %2: %3:1")
                                    .arg(w->objectName(), state)
                                    .arg(contrast, 0, 'f', 2);
                }
            }
        }
        QVERIFY(measured > 100);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QStringLiteral("; "))));
    }

    // The drop-downs, the icon menu and the tooltips draw in their palettes; the port list's
    // entries also show a description beside the name, in every row, selected or not.
    void PopupsAndTooltipsStandOut() {
        ShownForm shown;
        QVERIFY(shown.Ready());
        TMainForm& form = *shown.f;
        for (ComboList* list : form.findChildren<ComboList*>()) {
            list->showPopup();
            CheckPalettePairs(list->objectName() + QStringLiteral(" drop-down"),
                              list->view()->palette());
            list->hidePopup();
        }
        CheckPalettePairs(QStringLiteral("icon menu"),
                          form.suiForm1TitleBar->IconMenu()->palette());
        const QPalette tips = QToolTip::palette();
        QVERIFY(Contrast(tips.color(QPalette::ToolTipText).rgb(),
                         tips.color(QPalette::ToolTipBase).rgb()) >= kMinimumContrast);

        ComboList* ports = form.suiComboBox_PcPort;
        ports->showPopup();
        QAbstractItemView* view = ports->view();
        view->setCurrentIndex(view->model()->index(0, 0));
        const auto describe = [ports](const QString& text) {
            for (int row = 0; row < ports->count(); ++row) {
                ports->setItemData(row, text, tovra::PortItemDelegate::kDescriptionRole);
            }
        };
        describe(kProbe);
        QTest::qWait(20);
        const QImage with = Picture(view->viewport());
        describe(QString());
        const QImage without = Picture(view->viewport());
        for (int row = 0; row < ports->count(); ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0));
            const double contrast = TextContrast(with, without, rect);
            QVERIFY2(contrast >= kMinimumContrast,
                     qPrintable(QStringLiteral("description in row %1: %2:1")
                                    .arg(row)
                                    .arg(contrast, 0, 'f', 2)));
        }
        ports->hidePopup();
    }

    // Each input is named by its group's caption and its label (or what tells it apart).
    void InputsAreNamedByTheirCaptions_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("captions");
        const auto row = [](const char* control, const char* name, QStringList captions) {
            QTest::newRow(control)
                << QString::fromLatin1(control) << QString::fromLatin1(name) << captions;
        };
        row("suiComboBox_PcPort", "Usart port", {"Usart"});
        row("suiComboBox_PcBaudRate", "Usart BaudRate", {"Usart", "BaudRate"});
        row("suiComboBox_PcParity", "Usart Parity", {"Usart", "Parity"});
        row("suiNumberEdit_RfFrequency", "RF_frequency MHz", {"RF_frequency", "MHz"});
        row("suiComboBox_RfFactor", "RF_Factor Chips", {"RF_Factor", "Chips"});
        row("suiComboBox_RfMode", "RF_Mode", {"RF_Mode", "Mode"});
        row("suiComboBox_RFBW", "RF_BW Kbs", {"RF_BW", "Kbs"});
        row("suiComboBox1", "Version", {"Version"});
        row("suiNumberEdit_CustID_H", "Node ID high byte", {"Node ID"});
        row("suiNumberEdit_CustID_L", "Node ID low byte", {"Node ID"});
        row("suiNumberEdit_NetID", "Net ID", {"Net ID"});
        row("suiComboBox_Power", "Power", {"Power"});
        row("suiComboBox_McuBaudRate", "Serial Port Configuration BaudRate",
            {"Serial Port Configuration", "BaudRate"});
        row("suiComboBox_McuParity", "Serial Port Configuration Parity",
            {"Serial Port Configuration", "Parity"});
    }
    void InputsAreNamedByTheirCaptions() {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QStringList, captions);
        FormFixture f;  // names need no window on the screen
        auto* w = f->findChild<QWidget*>(control);
        QVERIFY(w != nullptr);
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(w);
        QVERIFY(access != nullptr);
        QStringList labels;
        for (const auto& [other, relation] : access->relations(QAccessible::Label)) {
            labels << other->text(QAccessible::Name);
        }
        const QString given = access->text(QAccessible::Name);
        if (given != name) {
            // Qt on Linux names a fixed list by its entry, as AT-SPI expects, and tells its
            // captions through the label relations.
            QVERIFY2(access->role() == QAccessible::ComboBox &&
                         given == access->text(QAccessible::Value),
                     qPrintable(given));
            QCOMPARE(w->accessibleName(), name);
        }
        for (const QString& caption : captions) {
            QVERIFY2(labels.contains(caption), qPrintable(labels.join(QStringLiteral(", "))));
        }
    }

    // Tab goes through the window group by group, left to right and top to bottom, and
    // Shift+Tab goes back the same way.
    void TabOrderFollowsTheWindow() {
        ShownForm shown;
        QVERIFY(shown.Ready());
        TMainForm& form = *shown.f;
        for (QWidget* w :
             {static_cast<QWidget*>(form.suiGroupCtrl), static_cast<QWidget*>(form.btn_WriteAll),
              static_cast<QWidget*>(form.btn_ReadAll)}) {
            w->setEnabled(true);  // as while a port is open
        }
        const QStringList expected{"suiButton_OpenPort",
                                   "suiComboBox_PcPort",
                                   "suiComboBox_PcBaudRate",
                                   "suiComboBox_PcParity",
                                   "suiNumberEdit_RfFrequency",
                                   "suiComboBox_RfFactor",
                                   "suiComboBox_RfMode",
                                   "suiComboBox_RFBW",
                                   "suiComboBox1",
                                   "suiButton1",
                                   "suiButton2",
                                   "suiNumberEdit_CustID_H",
                                   "suiNumberEdit_CustID_L",
                                   "suiNumberEdit_NetID",
                                   "suiComboBox_Power",
                                   "suiComboBox_McuBaudRate",
                                   "suiComboBox_McuParity",
                                   "btn_WriteAll",
                                   "btn_ReadAll"};
        QCOMPARE(FocusedName(), expected.front());  // where the window starts
        QStringList forward{FocusedName()};
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << FocusedName();
        }
        QCOMPARE(forward, expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(FocusedName(), expected.front());  // round again
        QStringList backward;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(FocusedName());
        }
        QCOMPARE(backward, expected);
    }

    // The version: in the About entry of the icon menu (opened by a click on the icon or by
    // Alt+Space) and in the icon's tooltip.
    void VersionIsInTheIconMenu() {
        ShownForm shown;
        QVERIFY(shown.Ready());
        TMainForm& form = *shown.f;
        const QString product =
            QStringLiteral("TOVRA RF Tool ") + QString::fromStdString(tovra::ToolVersion());
        QMenu* menu = form.suiForm1TitleBar->IconMenu();
        QStringList entries;
        for (const QAction* action : menu->actions()) {
            entries << action->text();
        }
        QCOMPARE(entries, (QStringList{QStringLiteral("About ") + product,
                                       QStringLiteral("Undo the last Write All…"), QString(),
                                       QStringLiteral("Minimise"), QStringLiteral("Close")}));

        QTest::keyClick(&form, Qt::Key_Space, Qt::AltModifier);
        QTRY_VERIFY(menu->isVisible());
        QTest::keyClick(menu, Qt::Key_Down);  // the first entry, About
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(shown.f.abouts.size(), 1);
        QVERIFY(shown.f.abouts.front().contains(product));
        // The home page's line only where the build gives one: never "Home page:" alone.
        QCOMPARE(shown.f.abouts.front().contains(u"Home page"), !tovra::HomePageUrl().isEmpty());
        QVERIFY(shown.f.abouts.front().contains(tovra::HomePageUrl().toString()));
        QVERIFY(shown.f.abouts.front().contains(u"Language: English (en)"));
        QVERIFY(!menu->isVisible());

        QTest::mouseClick(form.suiForm1TitleBar, Qt::LeftButton, {},
                          form.suiForm1TitleBar->IconRect().center());
        QTRY_VERIFY(menu->isVisible());
        menu->hide();

        const QPoint icon = form.suiForm1TitleBar->IconRect().center();
        QHelpEvent help(QEvent::ToolTip, icon, form.suiForm1TitleBar->mapToGlobal(icon));
        QApplication::sendEvent(form.suiForm1TitleBar, &help);
        QTRY_COMPARE(QToolTip::text(), product);
        QToolTip::hideText();
    }

    // --help and --version are the window's own; Qt's options and anything else go to Qt.
    void CommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("runs_window");
        QTest::addColumn<QString>("starts_with");
        QTest::newRow("none") << QStringList{} << true << "";
        QTest::newRow("Qt's") << QStringList{"-platform", "offscreen"} << true << "";
        QTest::newRow("--version") << QStringList{"--version"} << false << "tovra-rf-tool ";
        QTest::newRow("-v") << QStringList{"-v"} << false << "tovra-rf-tool ";
        QTest::newRow("--help after Qt's")
            << QStringList{"-platform", "offscreen", "--help"} << false << "Usage: tovra-rf-tool";
        QTest::newRow("-h") << QStringList{"-h"} << false << "Usage: tovra-rf-tool";
        QTest::newRow("--port") << QStringList{"--port", "/dev/ttyS1"} << true << "";
        QTest::newRow("--port=") << QStringList{"--port=/dev/ttyS1"} << true << "";
    }
    void CommandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, runs_window);
        QFETCH(QString, starts_with);
        std::vector<std::string> args;
        for (const QString& a : arguments) {
            args.push_back(a.toStdString());
        }
        const tovra::CommandLineAction action = tovra::ParseWindowCommandLine(args);
        QCOMPARE(action.run_window, runs_window);
        QCOMPARE(action.exit_code, 0);
        const QString output = QString::fromStdString(tovra::CommandLineOutput(action));
        QVERIFY(output.startsWith(starts_with));
        if (starts_with.startsWith(u"tovra-rf-tool")) {
            QCOMPARE(output,
                     QString::fromStdString("tovra-rf-tool " + tovra::ToolVersion() + "\n"));
        }
    }

    // --port names the port to select at the start; without a port it is refused.
    void CommandLinePort() {
        struct Case {
            std::vector<std::string> arguments;
            std::string port;
            int exit_code;
        };
        for (const Case& c :
             {Case{{"--port", "/dev/ttyS1"}, "/dev/ttyS1", 0},
              Case{{"--port=/dev/ttyS1", "--lang", "de"}, "/dev/ttyS1", 0}, Case{{"--port"}, "", 2},
              Case{{"--port", "--lang", "de"}, "", 2}, Case{{"--port="}, "", 2}}) {
            const tovra::CommandLineAction action = tovra::ParseWindowCommandLine(c.arguments);
            QCOMPARE(action.port, c.port);
            QCOMPARE(action.exit_code, c.exit_code);
            QCOMPARE(action.run_window, c.exit_code == 0);
            if (c.exit_code != 0) {
                QVERIFY(tovra::ToErrorStream(action));
                QVERIFY(tovra::CommandLineOutput(action).rfind("tovra-rf-tool: --port", 0) == 0);
            }
        }
    }

    // Without the focus, the port box shows a device's own name whole, narrowed if need be,
    // and never a cut one such as "/…SB9"; the tooltip has the whole path.
    void PortBoxShowsTheDeviceName_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("shown");  // "…" + an end: the name did not fit whole
        QTest::newRow("USB adapter") << "/dev/ttyUSB9"
                                     << "ttyUSB9";
        QTest::newRow("USB modem") << "/dev/ttyACM0"
                                   << "ttyACM0";
        QTest::newRow("simulated") << kLongPort << "sim0";
        QTest::newRow("COM port") << "COM3"
                                  << "COM3";
        QTest::newRow("name too long") << "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"
                                       << "…port0";
    }
    void PortBoxShowsTheDeviceName() {
        QFETCH(QString, port);
        QFETCH(QString, shown);
        FormFixture f({Port(qPrintable(port), "adapter")});
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
        QTRY_COMPARE(f->suiComboBox_PcPort->Count(), 1);
        const auto* edit =
            qobject_cast<tovra::ui::ElidedLineEdit*>(f->suiComboBox_PcPort->lineEdit());
        QVERIFY(edit != nullptr);
        if (shown.startsWith(u'…')) {
            QVERIFY2(edit->ShownText().startsWith(u'…') && edit->ShownText().endsWith(shown.mid(1)),
                     qPrintable(edit->ShownText()));
        } else {
            QCOMPARE(edit->ShownText(), shown);
        }
        QVERIFY(edit->ShownStretch() >= tovra::ui::ElidedLineEdit::kMinStretch);
        QCOMPARE(f->suiComboBox_PcPort->toolTip().startsWith(port), port != shown);
    }

    // A port name too long for its list: its middle is left out, the tooltip has it whole.
    void LongPortNameIsElidedAndWholeInTheTooltip() {
        ShownForm shown;
        QVERIFY(shown.Ready());
        ComboList* ports = shown.f->suiComboBox_PcPort;
        QCOMPARE(ports->Text(), QString::fromLatin1(kLongPort));
        QVERIFY(ports->TextElided());
        const auto* edit = qobject_cast<tovra::ui::ElidedLineEdit*>(ports->lineEdit());
        QVERIFY(edit != nullptr);
        QVERIFY2(edit->ShownText().endsWith(QStringLiteral("sim0")), qPrintable(edit->ShownText()));
        QCOMPARE(ports->toolTip(),
                 QString::fromLatin1(kLongPort) + QStringLiteral("\nsimulated module"));
        ports->lineEdit()->setText(QStringLiteral("COM3"));  // typed, and short
        QCOMPARE(ports->toolTip(), QString());
    }
};

int RunAccessTests(int argc, char** argv) {
    AccessTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "access_test.moc"
