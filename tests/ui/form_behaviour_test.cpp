/*
 * Drives one window through FormFixture, with no module attached, and checks how it reacts. It
 * covers which reply notifications the window accepts, how the number edits guard their ranges
 * while typing, pasting or being set by program, and what the status panels say when a request or
 * an open fails. It also follows how the reply count ends in a time-out. Most cases call the
 * window's handlers directly (button clicks, tmr1Timer, OnModuleReply) instead of waiting on the
 * real timer; the threaded case posts through QtMessageTarget and waits for the window thread's
 * queue. Each case builds its own fixture, so no state passes between them.
 */
#include <thread>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "form_fixture.h"
#include "suites.h"
#include "ui/port_source.h"
#include "ui/qt_message_target.h"
#include "ui/status_texts.h"

using tovra::TMainForm;
using tovra::ui::NumberEdit;

namespace {

// Reads one status bar panel by index: 0 holds the port state (Opened or Closed), 1 the result of
// the last request, 2 the clock.
QString Panel(const FormFixture& f, int index) {
    return f->suiStatusBar1->PanelText(index);
}

// Clears the edit and types keys one by one, recording the text after each.
QStringList TypeInto(NumberEdit* edit, const QString& keys) {
    // The edit is focused as a user's typing would leave it, then cleared, so the recorded texts
    // start from an empty field and not from the edit's initial value (434.00 for the frequency).
    edit->setFocus();
    edit->clear();
    QStringList after_each;
    for (const QChar key : keys) {
        // One key per call, so the list holds the text after each keystroke; typing "120" into the
        // frequency edit records "1", "12", "433.00".
        QTest::keyClicks(edit, QString(key));
        after_each << edit->text();
    }
    return after_each;
}

}  // namespace

// Each private slot is one QTest case; a slot ending in _data feeds rows to the slot of the same
// name, which QTest then runs once per row.
class FormBehaviourTest : public QObject {
    Q_OBJECT

  private slots:
    // The window takes a link notification only under its own registered message: an event
    // of another message (another window's link, or none) changes nothing.
    void ReplyEventsAreFilteredByTheirMessage() {
        FormFixture f;
        f->show();
        // A zero RecvMessage could not be told apart from the message-0 event sent below.
        QVERIFY(f->RecvMessage != 0);
        const QString before = Panel(f, tovra::kPanelRequest);
        // Two foreign messages, 0 and the window's own plus one; a checksum notification under
        // either must leave the request panel as it was.
        for (const std::uint32_t other : {0u, f->RecvMessage + 1}) {
            tovra::ModuleReplyEvent event(other, tovra::kNotifyChecksumError, 0);
            // sendEvent delivers at once on this thread, so the panel can be compared without
            // waiting.
            QApplication::sendEvent(&*f, &event);
            QCOMPARE(Panel(f, tovra::kPanelRequest), before);
        }
        // The same notification under the window's own message is taken, which shows that the two
        // events above were filtered by their message and not ignored for their code.
        tovra::ModuleReplyEvent own(f->RecvMessage, tovra::kNotifyChecksumError, 0);
        QApplication::sendEvent(&*f, &own);
        QCOMPARE(Panel(f, tovra::kPanelRequest), QStringLiteral("Error:CheckSum!"));
    }

    // A number under 100 is left alone while typing; from 100 up, anything below 140 or above 990
    // is replaced with 433.00 at the key that makes it so. In "1000" the third key makes 100,
    // which becomes 433.00, and the fourth key then lands after it as 433.000. In "990.5" the last
    // key makes 990.5, which is replaced.
    void FrequencyGuardWhileTyping_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<double>("value");
        QTest::newRow("120 at the third digit")
            << "120" << QStringList{"1", "12", "433.00"} << 433.0;
        QTest::newRow("150 stays") << "150" << QStringList{"1", "15", "150"} << 150.0;
        QTest::newRow("1000 once 100 stands")
            << "1000" << QStringList{"1", "10", "433.00", "433.000"} << 433.0;
        QTest::newRow("139 at the third digit")
            << "139" << QStringList{"1", "13", "433.00"} << 433.0;
        QTest::newRow("140 stays") << "140" << QStringList{"1", "14", "140"} << 140.0;
        QTest::newRow("below 100 stays") << "99.5" << QStringList{"9", "99", "99.", "99.5"} << 99.5;
        QTest::newRow("990 stays") << "990" << QStringList{"9", "99", "990"} << 990.0;
        QTest::newRow("above 990")
            << "990.5" << QStringList{"9", "99", "990", "990.", "433.00"} << 433.0;
    }
    void FrequencyGuardWhileTyping() {
        QFETCH(QString, keys);
        QFETCH(QStringList, shown);
        QFETCH(double, value);
        FormFixture f;
        f->show();
        QCOMPARE(TypeInto(f->suiNumberEdit_RfFrequency, keys), shown);
        QCOMPARE(f->suiNumberEdit_RfFrequency->Value(), value);
        // A replaced number is no silent change: the panel shows the range, the tooltip
        // what was typed.
        const bool replaced = value == 433.0;
        QCOMPARE(Panel(f, 1), replaced ? QStringLiteral("Only 140–990 MHz!") : QString());
        QCOMPARE(f->suiStatusBar1->toolTip().contains(u"140.00 to 990.00 MHz"), replaced);
    }

    // Each byte is named as what it is, in its tooltip and for screen readers, and a number
    // above 255 is capped with the range and that name in the status bar.
    void IdGuardsCapAt255_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("called");
        QTest::newRow("node id high") << "suiNumberEdit_CustID_H"
                                      << "Node ID high byte";
        QTest::newRow("node id low") << "suiNumberEdit_CustID_L"
                                     << "Node ID low byte";
        QTest::newRow("net id") << "suiNumberEdit_NetID"
                                << "Net ID";
    }
    // The status bar tooltip names the control by its accessible name, so one row checks both the
    // naming and the message built from it.
    void IdGuardsCapAt255() {
        QFETCH(QString, name);
        QFETCH(QString, called);
        FormFixture f;
        f->show();
        auto* edit = f->findChild<NumberEdit*>(name);
        QCOMPARE(edit->accessibleName(), called);
        QVERIFY2(edit->toolTip().contains(u"0 to 255"), qPrintable(edit->toolTip()));
        // Only the two Node ID bytes explain how they combine; the Net ID tooltip must not carry
        // that formula.
        QCOMPARE(edit->toolTip().contains(u"high byte × 256 + low byte"),
                 called.startsWith(u"Node ID"));
        QCOMPARE(TypeInto(edit, QStringLiteral("300")), (QStringList{"3", "30", "255"}));
        QCOMPARE(edit->Value(), 255.0);
        QCOMPARE(Panel(f, 1), QStringLiteral("Only 0–255!"));
        QCOMPARE(f->suiStatusBar1->toolTip(),
                 QStringLiteral("<p>300 is more than %1 holds (0 to 255): it was set to 255.</p>")
                     .arg(called));
        // Panel 1 is cleared first, so the empty check after typing 255 shows that an in-range
        // number writes nothing, and not a message left over from the 300 above.
        f->ShowStatus(QString(), 1);
        QCOMPARE(TypeInto(edit, QStringLiteral("255")), (QStringList{"2", "25", "255"}));
        QCOMPARE(Panel(f, 1), QString());      // in range: nothing to say
        // Text set by program goes through the same cap: "1e6" is above 255 and ends as 255.
        edit->setText(QStringLiteral("1e6"));  // also when set by program
        QCOMPARE(edit->text(), QStringLiteral("255"));
    }

    void PastedFrequencyIsGuarded() {
        FormFixture f;
        f->show();
        // Pasting 1000 over the selected text replaces the whole field in one step, and the guard
        // still turns it into 433.00.
        QApplication::clipboard()->setText(QStringLiteral("1000"));
        f->suiNumberEdit_RfFrequency->selectAll();
        f->suiNumberEdit_RfFrequency->paste();
        QCOMPARE(f->suiNumberEdit_RfFrequency->text(), QStringLiteral("433.00"));
    }

    // A refused key reaches the fixture's beep service. Pasted text without digits leaves the Net
    // ID at 0 and raises one error through show_error. The error is awaited with QTRY, so it need
    // not be raised before paste returns.
    void RefusedKeysBeepAndPasteErrorsAreShown() {
        FormFixture f;
        f->show();
        f->suiNumberEdit_NetID->setFocus();
        QTest::keyClicks(f->suiNumberEdit_NetID, QStringLiteral("x"));
        QCOMPARE(f.beeps, 1);
        QApplication::clipboard()->setText(QStringLiteral("net"));
        f->suiNumberEdit_NetID->selectAll();
        f->suiNumberEdit_NetID->paste();
        QCOMPARE(f->suiNumberEdit_NetID->text(), QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(f.errors.size(), 1, 5000);
    }

    // With no port open, both Read All and Write All report Fail! at once and leave ReplyTicks at
    // -1, so no time-out count starts. Panel 1 is set to "x" between them so that the second Fail!
    // is known to come from Write All.
    void RequestsWithThePortClosed() {
        FormFixture f;
        f->show();
        f->btn_ReadAllClick();
        QCOMPARE(Panel(f, 1), QStringLiteral("Fail!"));
        QCOMPARE(f->ReplyTicks, -1);
        f->ShowStatus(QStringLiteral("x"), 1);
        f->btn_WriteAllClick();
        QCOMPARE(Panel(f, 1), QStringLiteral("Fail!"));
        QCOMPARE(f->ReplyTicks, -1);
        // Index 3 is past the three panels, so the call changes nothing, and panel 1 keeps its
        // Fail!.
        f->ShowStatus(QStringLiteral("ignored"), 3);  // no such panel
        QCOMPARE(Panel(f, 1), QStringLiteral("Fail!"));
    }

    void NoPortToOpen() {
        // The fixture's default port list is empty, so the list has no entry and ItemIndex is -1;
        // pressing Open must still leave the port closed with the controls group disabled.
        FormFixture f;  // no ports listed
        f->show();
        QCOMPARE(f->suiComboBox_PcPort->Count(), 0);
        QCOMPARE(f->suiComboBox_PcPort->ItemIndex(), -1);
        f->suiButton_OpenPortClick();
        QVERIFY(!f->Link()->IsOpen());
        QCOMPARE(Panel(f, 0), QStringLiteral("Closed"));
        // Why, without hovering: the request panel names the reason.
        QVERIFY2(tovra::OpenFailureTexts().contains(Panel(f, 1)), qPrintable(Panel(f, 1)));
        QCOMPARE(f->suiButton_OpenPort->text(), QStringLiteral("Open"));
        QVERIFY(!f->suiStatusBar1->toolTip().isEmpty());  // the whole story
        QVERIFY(!f->suiGroupCtrl->isEnabled());
    }

    void OpenFailureShowsTheReason() {
        FormFixture f;
        f->show();
        const QString port = QStringLiteral("/dev/no-such-port");
        // A typed path that is not listed is tried as given; the tooltip must name it so that the
        // user can see which port failed.
        f->suiComboBox_PcPort->setEditText(port);
        f->suiButton_OpenPortClick();
        QCOMPARE(Panel(f, 0), QStringLiteral("Closed"));
        QVERIFY2(tovra::OpenFailureTexts().contains(Panel(f, 1)), qPrintable(Panel(f, 1)));
        QVERIFY2(f->suiStatusBar1->toolTip().contains(port),
                 qPrintable(f->suiStatusBar1->toolTip()));
    }

    // The timer handler is driven directly; a version request needs no open port.
    void TimeOutOnTheThirdTick() {
        FormFixture f;
        f->show();
        // With the timer stopped, only the direct tmr1Timer calls below move the count.
        f->tmr1->stop();
        f->suiButton2Click();
        QCOMPARE(f->ReplyTicks, 0);
        QCOMPARE(Panel(f, 1), QStringLiteral("......"));
        // A request sets ReplyTicks to 0 and each tick adds one: after two ticks it is 2 and the
        // dots stay. The third tick turns it to -1 with Error:TimeOut!, and further ticks while
        // idle change nothing.
        f->tmr1Timer();
        f->tmr1Timer();
        QCOMPARE(f->ReplyTicks, 2);
        QCOMPARE(Panel(f, 1), QStringLiteral("......"));
        f->tmr1Timer();
        QCOMPARE(f->ReplyTicks, -1);
        QCOMPARE(Panel(f, 1), QStringLiteral("Error:TimeOut!"));
        f->tmr1Timer();  // idle: nothing more happens
        QCOMPARE(f->ReplyTicks, -1);
        QCOMPARE(Panel(f, 1), QStringLiteral("Error:TimeOut!"));
    }

    void SecondPressRestartsTheCount() {
        FormFixture f;
        f->show();
        f->tmr1->stop();
        f->suiButton2Click();
        f->tmr1Timer();
        f->tmr1Timer();
        // Write after two ticks of Read starts the count again at 0, so three more ticks are
        // needed to time out, not one.
        f->suiButton1Click();
        f->tmr1Timer();
        f->tmr1Timer();
        QCOMPARE(Panel(f, 1), QStringLiteral("......"));
        f->tmr1Timer();
        QCOMPARE(Panel(f, 1), QStringLiteral("Error:TimeOut!"));
    }

    void EveryTickShowsTheTime() {
        FormFixture f;
        f->show();
        // The clock comes from the fixture's now, so the panel is compared with a known time in
        // the current locale's short format.
        f.now = QTime(23, 59);
        f->tmr1Timer();
        QCOMPARE(Panel(f, 2), QLocale().toString(QTime(23, 59), QLocale::ShortFormat));
    }

    void NotificationsWithoutSettings_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("checksum failure") << 1 << "Error:CheckSum!";
        QTest::newRow("acknowledged") << 2 << "Successful";
    }
    void NotificationsWithoutSettings() {
        QFETCH(int, code);
        QFETCH(QString, shown);
        FormFixture f;
        f->show();
        f->suiButton2Click();
        // Called directly, as the event handler would call it after checking the message; a known
        // code ends the wait with ReplyTicks at -1.
        f->OnModuleReply(static_cast<std::uintptr_t>(code));
        QCOMPARE(f->ReplyTicks, -1);
        QCOMPARE(Panel(f, 1), shown);
        // Nothing loaded: the link's decoded record is all zeros here.
        QCOMPARE(f->suiNumberEdit_RfFrequency->text(), QStringLiteral("434.00"));
        QCOMPARE(f->suiComboBox_Power->ItemIndex(), 6);
    }

    void UnknownNotificationKeepsTheCount() {
        FormFixture f;
        f->show();
        f->suiButton2Click();
        // Code 9 is not among the known notifications: the request keeps waiting, with the count
        // and the dots unchanged.
        f->OnModuleReply(9);
        QCOMPARE(f->ReplyTicks, 0);
        QCOMPARE(Panel(f, 1), QStringLiteral("......"));
    }

    // Posted from another thread through the message target, as the reader does.
    void NotificationsArriveQueuedOnTheWindowThread() {
        FormFixture f;
        f->show();
        tovra::QtMessageTarget target(f.form.get());
        // A registered message that differs from the window's, so the first post must be dropped
        // like the one under 0.
        const std::uint32_t other = tovra::RegisterWindowMessage("some other message");
        std::thread reader([&] {
            target.Post(other, tovra::kNotifyAcknowledged, 0);
            target.Post(0, tovra::kNotifyAcknowledged, 0);
            target.Post(f->RecvMessage, tovra::kNotifyChecksumError, 0);
        });
        // join makes all three posts happen before the check below. The panel is still empty
        // because posted events wait for the window thread's event loop, which QTRY_COMPARE then
        // runs.
        reader.join();
        QCOMPARE(Panel(f, 1), QString());  // nothing until the window thread runs its queue
        QTRY_COMPARE_WITH_TIMEOUT(Panel(f, 1), QStringLiteral("Error:CheckSum!"), 5000);
    }

    void LogoOpensTheHomePage() {
        FormFixture f;
        f->show();
        // The click lands inside img2. The fixture's open_url records the address and does not
        // open it.
        QTest::mouseClick(f->img2, Qt::LeftButton, {}, QPoint(60, 30));
        if (tovra::HomePageUrl().isEmpty()) {
            QVERIFY(f.urls.isEmpty());  // the build gave no address: nothing opens
            return;
        }
        QCOMPARE(f.urls.size(), 1);
        QCOMPARE(f.urls.front(), tovra::HomePageUrl());
        QVERIFY(f.urls.front().isValid());
        // A click on img1 opens nothing more: only img2 links to the home page.
        QTest::mouseClick(f->img1, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(f.urls.size(), 1);
    }

    void DestroyStopsTheTimer() {
        FormFixture f;
        f->show();
        QVERIFY(f->tmr1->isActive());
        // After FormDestroy the timer is stopped and Link() is null, so the OnModuleReply call
        // below must return without a link to read.
        f->FormDestroy();
        QVERIFY(!f->tmr1->isActive());
        QVERIFY(f->Link() == nullptr);
        f->OnModuleReply(0);  // a notification still queued finds no link and is dropped
    }
};

// Runs every case of the class; qExec returns 0 when all of them pass.
int RunFormBehaviourTests(int argc, char** argv) {
    FormBehaviourTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "form_behaviour_test.moc"
