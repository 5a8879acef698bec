// The window against the simulated module on a pseudo-terminal.

#include <vector>

#include <QApplication>
#include <QTest>

#include "protocol/frame.h"
#include "protocol/frequency.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"
#include "sim_bench.h"
#include "suites.h"
#include "support/ser2net_process.h"

using tovra::ui::NumberEdit;

// Qt Test case class: QTest::qExec runs every private slot in turn, and a slot with a matching
// _data slot once per row. Each slot builds its own Bench (or FormFixture), so nothing carries
// from one case to the next. Panel(0) holds the port state and Panel(1) the latest request's
// status.
class EndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    // Opens through the bench and checks the connected layout: the port lists are locked, the
    // request buttons and control group are enabled, and no tooltip is left. A second click on the
    // same button closes the link and restores the idle layout.
    void OpenAndClose() {
        Bench b;
        QVERIFY(b.Open());
        QCOMPARE(b.Panel(0), QStringLiteral("Opened"));
        QCOMPARE(b.f->suiButton_OpenPort->text(), QStringLiteral("Close"));
        QVERIFY(!b.f->suiComboBox_PcPort->isEnabled());
        QVERIFY(!b.f->suiComboBox_PcBaudRate->isEnabled());
        QVERIFY(!b.f->suiComboBox_PcParity->isEnabled());
        QVERIFY(b.f->btn_ReadAll->isEnabled());
        QVERIFY(b.f->btn_WriteAll->isEnabled());
        QVERIFY(b.f->suiGroupCtrl->isEnabled());
        QVERIFY(b.f->suiButton1->isEnabled());
        QVERIFY(b.f->suiStatusBar1->toolTip().isEmpty());

        // The open button toggles. Clicking it while connected closes the link, blanks panel 1 to
        // a single space and unlocks the port lists.
        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);
        QVERIFY(!b.f->Link()->IsOpen());
        QCOMPARE(b.Panel(0), QStringLiteral("Closed"));
        QCOMPARE(b.Panel(1), QStringLiteral(" "));
        QCOMPARE(b.f->suiButton_OpenPort->text(), QStringLiteral("Open"));
        QVERIFY(b.f->suiComboBox_PcPort->isEnabled());
        QVERIFY(!b.f->btn_ReadAll->isEnabled());
        QVERIFY(!b.f->suiGroupCtrl->isEnabled());
    }

    // The module holds NonDefaultSettings, so each control below shows a value taken from the
    // reply. "......" is checked straight after the click, before any reply can have been handled.
    void ReadAllLoadsEveryControl() {
        Bench b(NonDefaultSettings());
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        // ReplyTicks is -1 once a reply has been handled. The same value is checked after every
        // request that is finished or refused.
        QCOMPARE(b.f->ReplyTicks, -1);
        // Everything the module received since start is exactly one Read All frame. Hex turns
        // bytes into text, so a mismatch prints readable bytes.
        QCOMPARE(Hex(b.ReceivedSince(0)), Hex(tovra::BuildReadAllFrame()));
        QCOMPARE(b.f->suiComboBox_McuBaudRate->Text(), QStringLiteral("115200"));
        QCOMPARE(b.f->suiComboBox_McuParity->Text(), QStringLiteral("EVEN"));
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), QStringLiteral("868.00"));
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->Value(), 868.0);
        QCOMPARE(b.f->suiComboBox_RfFactor->Text(), QStringLiteral("128"));
        QCOMPARE(b.f->suiComboBox_RfMode->Text(), QStringLiteral("Saving"));
        QCOMPARE(b.f->suiComboBox_RFBW->Text(), QStringLiteral("500K"));
        QCOMPARE(b.f->suiNumberEdit_CustID_H->text(), QStringLiteral("18"));
        QCOMPARE(b.f->suiNumberEdit_CustID_L->text(), QStringLiteral("52"));
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("200"));
        QCOMPARE(b.f->suiComboBox_Power->Text(), QStringLiteral("3"));
        QCOMPARE(b.f->suiComboBox1->Text(), QStringLiteral("v1.7"));  // not a version reply
    }

    // A reply value outside its guard leaves its list as it stood before the reply.
    void ReplyGuardsOnLists_data() {
        // Each row gives a settings field, a byte value the list must reject, and the object name
        // of the list that should ignore it. Fields with two rows test both sides of the accepted
        // range (power 0/8, factor 6/13, bandwidth 5/10).
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("list");
        QTest::newRow("power 0") << "Power" << 0 << "suiComboBox_Power";
        QTest::newRow("power 8") << "Power" << 8 << "suiComboBox_Power";
        QTest::newRow("factor 6") << "RfFactor" << 6 << "suiComboBox_RfFactor";
        QTest::newRow("factor 13") << "RfFactor" << 13 << "suiComboBox_RfFactor";
        QTest::newRow("mode 2") << "RfMode" << 2 << "suiComboBox_RfMode";
        QTest::newRow("bandwidth 5") << "RfBw" << 5 << "suiComboBox_RFBW";
        QTest::newRow("bandwidth 10") << "RfBw" << 10 << "suiComboBox_RFBW";
        QTest::newRow("baud code 8") << "McuBaudCode" << 8 << "suiComboBox_McuBaudRate";
        QTest::newRow("parity 3") << "McuParity" << 3 << "suiComboBox_McuParity";
    }
    // Only the field named by the row gets the out-of-range byte. NetID 99 coming through proves
    // the rest of the reply was loaded, while the guarded list must keep the index set before the
    // read.
    void ReplyGuardsOnLists() {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, list);
        ModuleSettings s = tovra::InitialWindowSettings();
        s.NetID = 99;  // shows that the reply was loaded
        // Every row value fits in a byte, so this cast never truncates here.
        const auto byte = static_cast<std::uint8_t>(value);
        if (field == u"Power")
            s.Power = byte;
        if (field == u"RfFactor")
            s.RfFactor = byte;
        if (field == u"RfMode")
            s.RfMode = byte;
        if (field == u"RfBw")
            s.RfBw = byte;
        if (field == u"McuBaudCode")
            s.McuBaudCode = byte;
        if (field == u"McuParity")
            s.McuParity = byte;
        Bench b(s);
        QVERIFY(b.Open());
        // The row's list name must match a ComboList child's object name. findChild returns null
        // when no child matches.
        auto* control = b.f->findChild<tovra::ui::ComboList*>(list);
        control->SetItemIndex(1);  // not the initial entry, so "unchanged" is visible
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiNumberEdit_NetID->Value(), 99.0);
        QCOMPARE(control->ItemIndex(), 1);
    }

    // Each row gives a frequency register as sent on the wire and the text the edit must show
    // after Read All. 120 MHz and the all-ones register are refused, and the edit keeps 433.00.
    // 99.99 passes as it is. 990.0018 is shown cut to 990.00.
    void ReplyFrequencyThroughTheEditGuard_data() {
        QTest::addColumn<std::uint32_t>("reg");
        QTest::addColumn<QString>("shown");
        QTest::newRow("FF FF FF shows 1024.00") << 0xFFFFFFu << "433.00";
        QTest::newRow("120 MHz") << 1966080u << "433.00";  // 120.0 MHz exactly
        QTest::newRow("990.0018 shows 990.00") << 16220191u << "990.00";
        QTest::newRow("140 MHz") << 2293760u << "140.00";
        QTest::newRow("99.99 MHz") << 1638236u << "99.99";
    }
    void ReplyFrequencyThroughTheEditGuard() {
        QFETCH(std::uint32_t, reg);
        QFETCH(QString, shown);
        ModuleSettings s = tovra::InitialWindowSettings();
        // MhzForRegister turns the row's register into MHz. The next line checks that encoding the
        // result gives the same register back, so the module really replies with that register.
        s.RfFrequency = MhzForRegister(reg);
        QCOMPARE(tovra::EncodeFrequency(s.RfFrequency), reg);
        Bench b(s);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), shown);
        // The numeric value must agree with the shown text, so the edit never holds a value
        // different from what it displays.
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->Value(), shown.toDouble());
    }

    // Default bench with no edits. The expected array is the complete Write All frame for the
    // default settings, compared byte for byte.
    void WriteAllSendsTheWorkedFrame() {
        Bench b;
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        const Bytes expected{0xAF, 0xAF, 0x00, 0x00, 0xAF, 0x80, 0x01, 0x0C, 0x04, 0x00, 0x6C, 0x80,
                             0x12, 0x0B, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0xB5, 0x0D, 0x0A};
        // The module is read (and recorded) first, then written and read back.
        const QString read = Hex(tovra::BuildReadAllFrame());
        // Received bytes are joined as hex text with single spaces between frames, so the read,
        // write and read-back frames must arrive in exactly that order with nothing else in
        // between.
        QCOMPARE(Hex(b.ReceivedSince(0)),
                 read + QLatin1Char(' ') + Hex(expected) + QLatin1Char(' ') + read);
    }

    // Each control is set by index or text, including inputs the window must clamp. The expected
    // settings are built field by field from what those inputs should become. Examples: parity
    // index 1 becomes 1, factor index 5 becomes 12, bandwidth index 0 becomes 6, power index 0
    // becomes 1.
    void WriteAllFromEditedControls() {
        Bench b;
        QVERIFY(b.Open());
        b.f->suiComboBox_McuBaudRate->SetItemIndex(7);  // 115200 goes out as code 0
        b.f->suiComboBox_McuParity->SetItemIndex(1);
        b.f->suiNumberEdit_RfFrequency->setText(QStringLiteral("470"));
        b.f->suiComboBox_RfFactor->SetItemIndex(5);
        b.f->suiComboBox_RfMode->SetItemIndex(1);
        b.f->suiComboBox_RFBW->SetItemIndex(0);
        b.f->suiNumberEdit_CustID_H->setText(QStringLiteral("1"));
        b.f->suiNumberEdit_CustID_L->setText(QStringLiteral("2.9"));  // truncated
        b.f->suiNumberEdit_NetID->setText(QStringLiteral("300"));     // capped at 255
        b.f->suiComboBox_Power->SetItemIndex(0);
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        // The new module UART (115200 ODD) differs from the line's, so the window's final status
        // asks to reopen rather than reporting a recorded write.
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Reopen at 115200 ODD"), kWaitMs);
        ModuleSettings s{};
        s.McuBaudCode = 0;
        s.McuParity = 1;
        s.RfFrequency = 470.0;
        s.RfFactor = 12;
        s.RfMode = 1;
        s.RfBw = 6;
        s.CustID_H = 1;
        s.CustID_L = 2;
        s.NetID = 255;
        s.Power = 1;
        // ReceivedSince(0) also holds read frames around the write, as WriteAllSendsTheWorkedFrame
        // shows. WriteAllFrames yields the bytes compared against one built Write All frame.
        const Bytes sent = WriteAllFrames(b.ReceivedSince(0));
        QCOMPARE(Hex(sent), Hex(tovra::BuildWriteAllFrame(s)));
        // Each byte is two hex digits plus a space, so offset 30 is byte 10 (10 × 3) and 8
        // characters cover bytes 10 to 12.
        QCOMPARE(Hex(sent).mid(30, 8), QStringLiteral("75 80 13"));  // 470.00 MHz, truncated
    }

    // Two read-then-write cycles on the default bench. The shown frequency and the frame's first
    // 13 bytes must not change between cycles, so decoding and re-encoding the frequency never
    // drifts.
    void ReadWriteCyclesKeepTheFrequency() {
        Bench b;
        QVERIFY(b.Open());
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::size_t before = b.sim.Received().size();
            QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
            QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), QStringLiteral("434.00"));
            QCOMPARE(b.f->suiNumberEdit_RfFrequency->Value(), 434.0);
            before = b.sim.Received().size();
            // Blanking panel 1 makes the next wait see a new status instead of matching the
            // "Successful" left by the read.
            b.f->ShowStatus(QString(), 1);
            QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
            const Bytes sent = WriteAllFrames(b.ReceivedSince(before));
            // 38 characters are the first 13 bytes: 13 × 3 minus the trailing space.
            QCOMPARE(Hex(sent).mid(0, 38),
                     QStringLiteral("AF AF 00 00 AF 80 01 0C 04 00 6C 80 12"));
            // Cleared again so the next cycle's "Successful" wait cannot match this cycle's text.
            b.f->ShowStatus(QString(), 1);
        }
    }

    void VersionWrite_data() {
        // Each row gives a position in the version list, optional text typed over it, and the code
        // expected on the wire. Typed text that is not in the list goes out as code 1.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("code");
        QTest::newRow("v1.7") << 0 << "" << 0;
        QTest::newRow("v1.8") << 1 << "" << 1;
        QTest::newRow("typed text") << 0 << "v9" << 1;
    }
    void VersionWrite() {
        QFETCH(int, position);
        QFETCH(QString, typed);
        QFETCH(int, code);
        ModuleSettings s = tovra::InitialWindowSettings();
        // The module starts with the opposite code, so its stored code matching afterwards proves
        // the write took effect.
        s.VersionCode = code == 0 ? 1 : 0;  // the module starts with the other code
        Bench b(s);
        QVERIFY(b.Open());
        b.f->suiComboBox1->SetItemIndex(position);
        if (!typed.isEmpty()) {
            b.f->suiComboBox1->setEditText(typed);
        }
        QTest::mouseClick(b.f->suiButton1, Qt::LeftButton);
        // Status shows "......" at once on the click, before the reply.
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(Hex(b.ReceivedSince(0)),
                 Hex(tovra::BuildVersionWriteFrame(static_cast<std::uint8_t>(code))));
        // The simulator's own stored settings are checked, not only the bytes it received.
        QCOMPARE(int{b.sim.Settings().VersionCode}, code);
        QCOMPARE(b.f->suiComboBox1->ItemIndex(), code);  // the reply selects its code
        QCOMPARE(b.f->Link()->Decoded().VersionReady, std::uint8_t{0});  // taken
    }

    // The module holds NonDefaultSettings with version code 1. A version read must change only the
    // version list: frequency, power index and NetID keep the values the window showed before.
    void VersionReadChangesOnlyTheVersion() {
        ModuleSettings s = NonDefaultSettings();
        s.VersionCode = 1;
        Bench b(s);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->suiButton2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(Hex(b.ReceivedSince(0)), Hex(tovra::BuildVersionReadFrame()));
        QCOMPARE(b.f->suiComboBox1->Text(), QStringLiteral("v1.8"));
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), QStringLiteral("434.00"));
        QCOMPARE(b.f->suiComboBox_Power->ItemIndex(), 6);
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("0"));

        // The next settings reply is loaded: the version was taken once.
        b.f->ShowStatus(QString(), 1);
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        // NetID 200 is the module's value. The settings reply is loaded in full after the earlier
        // version reply, and the version list is left at v1.8.
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("200"));
        QCOMPARE(b.f->suiComboBox1->Text(), QStringLiteral("v1.8"));
    }

    // The list has entries only at indexes 0 and 1 (v1.7, v1.8). Code 2 has no entry, so the reply
    // leaves nothing selected, shown as index -1.
    void VersionCodeBeyondTheListSelectsNothing() {
        ModuleSettings s = tovra::InitialWindowSettings();
        s.VersionCode = 2;
        Bench b(s);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->suiButton2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiComboBox1->ItemIndex(), -1);
    }

    // The three direct ticks run before the event loop handles the reply's notification, so the
    // time-out is shown first. The reply that arrives afterwards still replaces it with
    // "Successful", loads NetID 200 and resets ReplyTicks.
    void LateReplyStillLoads() {
        Bench b(NonDefaultSettings());
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        // Three ticks before the window thread gets to the reply's notification.
        b.f->tmr1Timer();
        b.f->tmr1Timer();
        b.f->tmr1Timer();
        QCOMPARE(b.Panel(1), QStringLiteral("Error:TimeOut!"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("200"));
        QCOMPARE(b.f->ReplyTicks, -1);
    }

    // With no reply, one tick puts ReplyTicks at 1. Closing blanks panel 1 but keeps the count.
    // The second tick leaves panel 1 blank and the third reports the time-out even though the port
    // is closed.
    void ClosingDoesNotStopTheCount() {
        Faults silent;
        silent.no_reply = true;
        Bench b(tovra::InitialWindowSettings(), silent);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        b.f->tmr1Timer();
        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);  // close
        QCOMPARE(b.Panel(1), QStringLiteral(" "));
        QCOMPARE(b.f->ReplyTicks, 1);
        b.f->tmr1Timer();
        QCOMPARE(b.Panel(1), QStringLiteral(" "));
        b.f->tmr1Timer();
        QCOMPARE(b.Panel(1), QStringLiteral("Error:TimeOut!"));
    }

    // The reply fails its checksum, so nothing is loaded: NetID stays 0 and the frequency 434.00
    // although the module holds 200. ReplyTicks is reset, so no time-out follows.
    void ChecksumFailureLoadsNothing() {
        Faults corrupt;
        corrupt.bad_checksum = true;
        Bench b(NonDefaultSettings(), corrupt);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Error:CheckSum!"), kWaitMs);
        QCOMPARE(b.f->ReplyTicks, -1);
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("0"));
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), QStringLiteral("434.00"));
    }

    void LostPortClosesTheWindowState() {
        Faults silent;
        silent.no_reply = true;
        Bench b(tovra::InitialWindowSettings(), silent);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        // Waiting until the module has the request makes the loss happen while a reply is pending.
        QVERIFY(b.sim.WaitForRequests(1, std::chrono::milliseconds(kWaitMs)));
        b.sim.Stop();  // the module's end of the line goes away
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Error:PortLost!"), kWaitMs);
        // Losing the port puts the window back in the closed layout and resets ReplyTicks to -1,
        // so the ticks below cannot replace "Error:PortLost!" with a time-out.
        QVERIFY(!b.f->Link()->IsOpen());
        QCOMPARE(b.f->ReplyTicks, -1);
        QCOMPARE(b.Panel(0), QStringLiteral("Closed"));
        QCOMPARE(b.f->suiButton_OpenPort->text(), QStringLiteral("Open"));
        QVERIFY(b.f->suiComboBox_PcPort->isEnabled());
        QVERIFY(!b.f->btn_ReadAll->isEnabled());
        QVERIFY(!b.f->suiGroupCtrl->isEnabled());
        b.f->tmr1Timer();
        b.f->tmr1Timer();
        b.f->tmr1Timer();
        QCOMPARE(b.Panel(1), QStringLiteral("Error:PortLost!"));  // no time-out after it
    }

    // A line that hands every byte back: the echo of Read All is twelve zero bytes that must
    // never reach the controls, and Write All still goes out and is answered.
    void EchoingLineLoadsOnlyTheModulesReply() {
        ModuleSettings stored = NonDefaultSettings();
        stored.McuBaudCode = 2;  // 2400; an echo would select 115200
        Faults echo;
        echo.echo = true;
        Bench b(stored, echo);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        // With echo on, the window first gets back its own Read All bytes. It must pass over them
        // and load only the module's reply, so the baud list shows 2400, not the echo's 115200.
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiComboBox_McuBaudRate->Text(), QStringLiteral("2400"));
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("200"));

        // Power index 1 goes out as Power 2, which is why the stored copy is updated to 2 below.
        b.f->suiComboBox_Power->SetItemIndex(1);
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        stored.Power = 2;
        // The simulator's stored settings block must equal the encoding of the expected settings,
        // so the write was applied despite the echo.
        QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(tovra::EncodeSettingsBlock(stored)));
    }

    // The line echoes but the module never answers. The echo alone must not count as a reply.
    void LineThatOnlyEchoesTimesOut() {
        Faults line;
        line.echo = true;
        line.no_reply = true;
        Bench b(NonDefaultSettings(), line);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        // Waiting for a whole settings frame at the module, then 100 ms, gives the echo time to
        // come back before panel 1 is checked.
        QVERIFY(b.sim.WaitForReceived(tovra::kSettingsFrameSize, std::chrono::seconds(5)));
        QTest::qWait(100);  // the echo is back by now, and passed over
        // Still "......" after the echo, so the echo neither completed the request nor raised an
        // error.
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        // Exactly kReplyTimeoutTicks ticks are needed to reach the time-out status.
        for (int tick = 0; tick < tovra::TMainForm::kReplyTimeoutTicks; ++tick) {
            b.f->tmr1Timer();
        }
        QCOMPARE(b.Panel(1), QStringLiteral("Error:TimeOut!"));
        // 9600 and 434.00 are the window's own values, not the module's, so nothing from the echo
        // was loaded.
        QCOMPARE(b.f->suiComboBox_McuBaudRate->Text(), QStringLiteral("9600"));
        QCOMPARE(b.f->suiNumberEdit_RfFrequency->text(), QStringLiteral("434.00"));
    }

    // Node id 13 / net id 10 puts 0D 0A into the frame, which the module would take for
    // its end: the window says why and sends nothing.
    void UnsendableSettingsAreNotSent() {
        // Custom ID low 13 with net ID 10 is refused before sending: the panel gives a short
        // reason, the tooltip names 0D 0A, and no reply count starts.
        Bench b;
        QVERIFY(b.Open());
        b.f->suiNumberEdit_CustID_L->SetValue(13);
        b.f->suiNumberEdit_NetID->SetValue(10);
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("Node ID makes 0D 0A!"));
        QVERIFY2(b.f->suiStatusBar1->toolTip().contains(QStringLiteral("0D 0A")),
                 qPrintable(b.f->suiStatusBar1->toolTip()));
        QCOMPARE(b.f->ReplyTicks, -1);
        // After 100 ms the module has still received nothing, so the refusal happened before any
        // byte was written.
        QTest::qWait(100);
        QCOMPARE(b.sim.ReceivedCount(), std::size_t{0});

        // Net ID 11 removes the 0D 0A pair, so the same click now writes. The tooltip then names a
        // restore command for the port.
        b.f->suiNumberEdit_NetID->SetValue(11);
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        QVERIFY2(b.f->suiStatusBar1->toolTip().contains(QStringLiteral("tovra-rf restore --port")),
                 qPrintable(b.f->suiStatusBar1->toolTip()));
    }

    // The frequency edit lets values below 100 through while they are typed (140 is typed
    // 1, 14, 140); Write All sends none outside 140.00 to 990.00 MHz. 139.99 and 990.01 never
    // pass the edit's guard, so those rows take it away to show Write All's own refusal.
    void WriteAllRefusesFrequenciesOutsideTheBand_data() {
        // Each row gives the typed text, whether the edit's change handler is disconnected first,
        // and whether Write All should send the frame.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("past_guard");
        QTest::addColumn<bool>("written");
        QTest::newRow("99") << "99" << false << false;
        QTest::newRow("0.00") << "0.00" << false << false;
        QTest::newRow("139.99") << "139.99" << true << false;
        QTest::newRow("990.01") << "990.01" << true << false;
        QTest::newRow("140.00") << "140.00" << false << true;
        QTest::newRow("990.00") << "990.00" << false << true;
    }
    // Frequencies are typed key by key into the edit. Write All is then called directly, and
    // either the band refusal or a written frame is checked.
    void WriteAllRefusesFrequenciesOutsideTheBand() {
        QFETCH(QString, typed);
        QFETCH(bool, past_guard);
        QFETCH(bool, written);
        Bench b;
        QVERIFY(b.Open());
        NumberEdit* edit = b.f->suiNumberEdit_RfFrequency;
        if (past_guard) {
            // Disconnecting Changed from the form's handler keeps 139.99 and 990.01 in the edit.
            // QVERIFY fails if that connection did not exist.
            QVERIFY(QObject::disconnect(edit, &NumberEdit::Changed, b.f.form.get(),
                                        &TMainForm::suiNumberEdit_RfFrequencyChange));
        }
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, typed);
        // The edit must hold exactly the typed text, so the value refused below is the one typed.
        QCOMPARE(edit->text(), typed);
        b.f->btn_WriteAllClick();
        if (!written) {
            QCOMPARE(b.Panel(1), QStringLiteral("Only 140–990 MHz!"));
            const QString why = b.f->suiStatusBar1->toolTip();
            // The tooltip quotes the value with two decimals: "99" must appear as "99.00", while
            // "0.00" and "139.99" already contain a point and are looked for as typed.
            QVERIFY2(why.contains(typed.contains(u'.') ? typed : typed + QStringLiteral(".00")) &&
                         why.contains(QStringLiteral("140.00 to 990.00 MHz")),
                     qPrintable(why));
            QCOMPARE(b.f->ReplyTicks, -1);
            QTest::qWait(100);
            QCOMPARE(b.sim.ReceivedCount(), std::size_t{0});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        ModuleSettings expected = tovra::InitialWindowSettings();
        // An accepted row is sent as the initial settings with only the typed frequency changed.
        expected.RfFrequency = typed.toDouble();
        QCOMPARE(Hex(WriteAllFrames(b.ReceivedSince(0))), Hex(tovra::BuildWriteAllFrame(expected)));
    }

    // A module that does not answer: the time-out's tooltip names the likely causes and the
    // command that finds the module's speed, for this port.
    void TimeOutSaysWhatToCheck() {
        // With no reply, Read All runs to the time-out.
        Faults silent;
        silent.no_reply = true;
        Bench b(tovra::InitialWindowSettings(), silent);
        QVERIFY(b.Open());
        b.f->btn_ReadAllClick();
        for (int tick = 0; tick < tovra::TMainForm::kReplyTimeoutTicks; ++tick) {
            b.f->tmr1Timer();
        }
        QCOMPARE(b.Panel(1), QStringLiteral("Error:TimeOut!"));
        const QString why = b.f->suiStatusBar1->toolTip();
        // The tooltip must name the port's line settings (9600, parity NO on a default bench),
        // missing power, a wrong port path and a detect command for this port.
        for (const QString& part :
             {QStringLiteral("9600 baud, parity NO"), QStringLiteral("no power"),
              QString::fromStdString(b.sim.PortPath() + " is not the module's port"),
              QString::fromStdString("tovra-rf detect --port " + b.sim.PortPath())}) {
            QVERIFY2(why.contains(part), qPrintable(why));
        }
        // A new Read All clears the tooltip at once, so an old time-out text is never shown with a
        // newer request.
        b.f->btn_ReadAllClick();  // a new request's story replaces the old one
        QVERIFY(b.f->suiStatusBar1->toolTip().isEmpty());
    }

    // A Write All that moves the module's own UART: the window says to reopen the port at the
    // new setting, a Read All at the old one times out saying why, and reopening works.
    void NewModuleUartAsksToReopen() {
        Faults strict;
        // With match_line on, the module answers only when the line matches its own UART setting.
        strict.match_line = true;  // the module understands only its own speed and parity
        Bench b(tovra::InitialWindowSettings(), strict);
        QVERIFY(b.Open());
        // Index 7 is 115200 and index 2 is EVEN in both the module's lists and the port's lists,
        // as the reopen below relies on.
        b.f->suiComboBox_McuBaudRate->SetItemIndex(7);  // 115200
        b.f->suiComboBox_McuParity->SetItemIndex(2);    // EVEN
        b.f->btn_WriteAllClick();
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Reopen at 115200 EVEN"), kWaitMs);
        QVERIFY2(b.f->suiStatusBar1->toolTip().contains(
                     QStringLiteral("BaudRate 115200 and Parity EVEN in Usart")),
                 qPrintable(b.f->suiStatusBar1->toolTip()));

        // The port is still at 9600 NO, so the module no longer answers. The time-out tooltip must
        // recall the UART set by the last Write All.
        b.f->btn_ReadAllClick();
        for (int tick = 0; tick < tovra::TMainForm::kReplyTimeoutTicks; ++tick) {
            b.f->tmr1Timer();
        }
        QCOMPARE(b.Panel(1), QStringLiteral("Error:TimeOut!"));
        QVERIFY2(b.f->suiStatusBar1->toolTip().contains(
                     QStringLiteral("The last Write All set the module's own UART to 115200 "
                                    "baud, parity EVEN")),
                 qPrintable(b.f->suiStatusBar1->toolTip()));

        // The port is closed, set to the new speed and parity and opened again, and Read All then
        // succeeds at 115200.
        b.f->suiButton_OpenPortClick();  // close
        b.f->suiComboBox_PcBaudRate->SetItemIndex(7);
        b.f->suiComboBox_PcParity->SetItemIndex(2);
        QVERIFY(b.Open());
        b.f->btn_ReadAllClick();
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiComboBox_McuBaudRate->Text(), QStringLiteral("115200"));
        // Writing the same UART again gives "Written, recorded", not a reopen request.
        b.f->btn_WriteAllClick();  // the same UART again: nothing to reopen
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
    }

    // Open a port, Read All, change values and Write All with the keyboard alone: every key
    // goes to the widget that has the focus, as a user's keys do.
    void KeyboardAloneOpensReadsEditsAndWrites() {
        Bench b;
        // Only the bench's start is checked, because here the port is opened by a key.
        QVERIFY(b.started);
        QWidget* form = b.f.form.get();
        form->activateWindow();
        // The window must be active before key clicks, or focusWidget could be null and the keys
        // would go nowhere.
        QVERIFY(QTest::qWaitForWindowActive(form));
        const auto key = [](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), k, modifiers);
        };
        const auto focused = [] {
            return QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QString();
        };
        QCOMPARE(focused(), QStringLiteral("suiButton_OpenPort"));
        key(Qt::Key_Space);
        QVERIFY(b.f->Link()->IsOpen());

        // Shift+Tab from the open button lands on Read All because the disabled port lists are
        // skipped.
        key(Qt::Key_Tab, Qt::ShiftModifier);  // back past the locked port lists
        QCOMPARE(focused(), QStringLiteral("btn_ReadAll"));
        key(Qt::Key_Enter, Qt::KeypadModifier);  // Enter presses a button as Space does
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);

        // Two Tabs from Read All reach the frequency edit.
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("suiNumberEdit_RfFrequency"));
        for (const Qt::Key digit : {Qt::Key_8, Qt::Key_6, Qt::Key_8}) {
            key(digit);  // the text was selected on the way in, so the first digit replaces it
        }
        key(Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("suiComboBox_RfFactor"));
        key(Qt::Key_Down);  // 2048 -> 4096
        // Tab until Write All, stopping also at the open button, so the loop cannot run forever if
        // the focus chain never reaches Write All.
        while (focused() != u"btn_WriteAll" && focused() != u"suiButton_OpenPort") {
            key(Qt::Key_Tab);
        }
        QCOMPARE(focused(), QStringLiteral("btn_WriteAll"));
        const std::size_t before = b.sim.Received().size();
        // Panel 1 is blanked so the next wait needs the write's own status.
        b.f->ShowStatus(QString(), 1);
        key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        // The buttons were off while the write had the port; the focus is back where it was.
        QCOMPARE(focused(), QStringLiteral("btn_WriteAll"));
        // Expected frame: the initial settings plus the typed 868 MHz and factor 12 (4096) chosen
        // by the Down key.
        ModuleSettings expected = tovra::InitialWindowSettings();
        expected.RfFrequency = 868.0;
        expected.RfFactor = 12;
        QCOMPARE(Hex(WriteAllFrames(b.ReceivedSince(before))),
                 Hex(tovra::BuildWriteAllFrame(expected)));
    }

    // A port on another host, typed into the port list, opens and reads like a local one.
    void RemotePortReadsLikeALocalOne() {
        using tovra::testing::Ser2NetProcess;
        // The test is skipped rather than failed when the ser2net program cannot be found.
        if (!Ser2NetProcess::Available()) {
            QSKIP("ser2net is not installed");
        }
        SimulatedModule sim(NonDefaultSettings());
        QVERIFY(sim.Start());
        // ser2net serves the simulated port over RFC 2217. Its URL is typed into the port list
        // with leading spaces, so opening must accept text with surrounding blanks.
        Ser2NetProcess server({{sim.PortPath(), Ser2NetProcess::Accepter::Rfc2217}});
        QVERIFY(server.Start());
        FormFixture f;
        // An empty port list makes the typed URL the only port.
        f.SetPorts({});
        f->show();
        // tmr1 is stopped so no time-out ticks arrive while the remote read is in progress.
        f->tmr1->stop();
        f->suiComboBox_PcPort->setEditText(QString::fromStdString("  " + server.Url(0)));
        QTest::mouseClick(f->suiButton_OpenPort, Qt::LeftButton);
        // On failure the link's last error message is printed.
        QVERIFY2(f->Link()->IsOpen(), f->Link()->LastError().message.c_str());
        QTest::mouseClick(f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f->suiStatusBar1->PanelText(1), QStringLiteral("Successful"),
                                  kWaitMs);
        QCOMPARE(f->suiNumberEdit_NetID->text(), QStringLiteral("200"));
    }

    // Connecting to port 1 on the local host is expected to be refused. The window stays closed,
    // the panel gives a short error, and the tooltip names the refusal.
    void FailedConnectSaysWhyInTheTooltip() {
        FormFixture f;
        f.SetPorts({});
        f->show();
        f->tmr1->stop();
        f->suiComboBox_PcPort->setEditText(QStringLiteral("rfc2217://127.0.0.1:1"));
        QTest::mouseClick(f->suiButton_OpenPort, Qt::LeftButton);
        QVERIFY(!f->Link()->IsOpen());
        QCOMPARE(f->suiStatusBar1->PanelText(0), QStringLiteral("Closed"));
        QCOMPARE(f->suiStatusBar1->PanelText(1), QStringLiteral("Error:NoServer!"));
        QVERIFY2(f->suiStatusBar1->toolTip().contains(QStringLiteral("connection refused")),
                 qPrintable(f->suiStatusBar1->toolTip()));
    }

    // The line is lost after one reply. The reply is loaded (NetID 200) before the window switches
    // to closed and reports the lost port.
    void LostAfterAReply() {
        Faults lose;
        lose.lose_after = 1;
        Bench b(NonDefaultSettings(), lose);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(0), QStringLiteral("Closed"), kWaitMs);
        QCOMPARE(b.Panel(1), QStringLiteral("Error:PortLost!"));
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QStringLiteral("200"));  // the reply came first
    }
};

// Entry point for this suite: runs every test slot with the given command-line arguments and
// returns QTest::qExec's result, 0 when all tests pass.
int RunEndToEndTests(int argc, char** argv) {
    EndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "end_to_end_test.moc"
