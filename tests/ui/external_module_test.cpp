// The window against a module outside this process, named by TOVRA_TEST_MODULE_PORT: under
// Wine a COM port linked to a native `tovra-rf simulate`, natively the simulator's link
// path. The port list is the platform's own, so on Windows this also shows that the COM
// port listing finds the module. Without the variable these cases are skipped.
//
// Every case writes what it reads back, so none depends on the module's starting state.

#include <QTest>

#include "form_fixture.h"
#include "suites.h"
#include "ui/port_source.h"

namespace {

constexpr int kModuleWaitMs = 5000;

QString ExternalPort() {
    return qEnvironmentVariable("TOVRA_TEST_MODULE_PORT");
}

// A window with the platform's port list, opened on the external module's port.
class ExternalBench {
  public:
    ExternalBench() : f(tovra::AvailablePorts()) {
        f->show();
        f->tmr1->stop();  // no time-out can overtake a reply that is on its way
    }

    // Selects the module's port as a user would: from the list where it is listed, typed
    // where it is not.
    void SelectPort(const QString& port) {
        const int listed = f->suiComboBox_PcPort->findText(port);
        if (listed >= 0) {
            f->suiComboBox_PcPort->SetItemIndex(listed);
        } else {
            f->suiComboBox_PcPort->setEditText(port);
        }
    }

    QString Listed() const {
        QStringList names;
        for (int i = 0; i < f->suiComboBox_PcPort->Count(); ++i) {
            names << f->suiComboBox_PcPort->itemText(i);
        }
        return names.join(u' ');
    }

    QString Panel(int index) const { return f->suiStatusBar1->PanelText(index); }

    // Presses a request button and waits for the module's good reply, shown as given.
    bool Request(QPushButton* button, const QString& shown = QStringLiteral("Successful")) {
        f->ShowStatus(QString(), 1);
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&] { return Panel(1) == shown; }, kModuleWaitMs);
    }

    FormFixture f;
};

}  // namespace

class ExternalModuleTest : public QObject {
    Q_OBJECT

  private:
    QString port_;

    // Opens the module's port in the bench's window; a failure names the port's error.
    void Open(ExternalBench& b) {
        b.SelectPort(port_);
        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);
        QVERIFY2(
            b.f->Link()->IsOpen(),
            qPrintable(port_ + ": " + QString::fromStdString(b.f->Link()->LastError().message) +
                       " (listed: " + b.Listed() + ")"));
    }

  private slots:
    void initTestCase() {
        port_ = ExternalPort();
        if (port_.isEmpty()) {
            QSKIP("TOVRA_TEST_MODULE_PORT is not set");
        }
    }

    void OpenReadAllAndClose() {
        ExternalBench b;
        Open(b);
        QCOMPARE(b.Panel(0), QStringLiteral("Opened"));
        QCOMPARE(b.f->suiButton_OpenPort->text(), QStringLiteral("Close"));
        QVERIFY(!b.f->suiComboBox_PcPort->isEnabled());
        QVERIFY(b.f->suiGroupCtrl->isEnabled());

        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kModuleWaitMs);
        QCOMPARE(b.f->ReplyTicks, -1);

        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);
        QVERIFY(!b.f->Link()->IsOpen());
        QCOMPARE(b.Panel(0), QStringLiteral("Closed"));
        QCOMPARE(b.f->suiButton_OpenPort->text(), QStringLiteral("Open"));
        QVERIFY(b.f->suiComboBox_PcPort->isEnabled());
        QVERIFY(!b.f->suiGroupCtrl->isEnabled());
    }

    // Values written by one window are what a fresh window reads: every control goes out
    // in the Write All frame and comes back through the reply, each at a value away from
    // the window's initial one.
    void WriteAllThenReadAllInAFreshWindow() {
        {
            ExternalBench writer;
            Open(writer);
            auto& f = writer.f;
            f->suiComboBox_McuBaudRate->SetItemIndex(5);  // 38400
            f->suiComboBox_McuParity->SetItemIndex(2);    // EVEN
            f->suiNumberEdit_RfFrequency->setText(QStringLiteral("868.5"));
            f->suiComboBox_RfFactor->SetItemIndex(1);  // 256
            f->suiComboBox_RfMode->SetItemIndex(1);    // Saving
            f->suiComboBox_RFBW->SetItemIndex(3);      // 500K
            f->suiNumberEdit_CustID_H->setText(QStringLiteral("18"));
            f->suiNumberEdit_CustID_L->setText(QStringLiteral("52"));
            f->suiNumberEdit_NetID->setText(QStringLiteral("200"));
            f->suiComboBox_Power->SetItemIndex(2);  // 3
            // The module's own UART moves: the window says what to reopen the port at.
            QVERIFY(writer.Request(f->btn_WriteAll, QStringLiteral("Reopen at 38400 EVEN")));
        }
        ExternalBench reader;
        reader.f->suiComboBox_PcBaudRate->SetItemIndex(5);
        reader.f->suiComboBox_PcParity->SetItemIndex(2);
        Open(reader);
        QVERIFY(reader.Request(reader.f->btn_ReadAll));
        auto& f = reader.f;
        QCOMPARE(f->suiComboBox_McuBaudRate->Text(), QStringLiteral("38400"));
        QCOMPARE(f->suiComboBox_McuParity->Text(), QStringLiteral("EVEN"));
        QCOMPARE(f->suiNumberEdit_RfFrequency->text(), QStringLiteral("868.50"));
        QCOMPARE(f->suiComboBox_RfFactor->Text(), QStringLiteral("256"));
        QCOMPARE(f->suiComboBox_RfMode->Text(), QStringLiteral("Saving"));
        QCOMPARE(f->suiComboBox_RFBW->Text(), QStringLiteral("500K"));
        QCOMPARE(f->suiNumberEdit_CustID_H->text(), QStringLiteral("18"));
        QCOMPARE(f->suiNumberEdit_CustID_L->text(), QStringLiteral("52"));
        QCOMPARE(f->suiNumberEdit_NetID->text(), QStringLiteral("200"));
        QCOMPARE(f->suiComboBox_Power->Text(), QStringLiteral("3"));
        // Back to 9600 baud, no parity, where the other cases find the module.
        f->suiComboBox_McuBaudRate->SetItemIndex(3);
        f->suiComboBox_McuParity->SetItemIndex(0);
        QVERIFY(reader.Request(f->btn_WriteAll, QStringLiteral("Reopen at 9600 NO")));
    }

    void VersionWriteThenRead() {
        ExternalBench b;
        Open(b);
        for (const int code : {1, 0}) {
            b.f->suiComboBox1->SetItemIndex(code);
            QVERIFY(b.Request(b.f->suiButton1));  // Write
            b.f->suiComboBox1->SetItemIndex(1 - code);
            QVERIFY(b.Request(b.f->suiButton2));  // Read selects what the module holds
            QCOMPARE(b.f->suiComboBox1->ItemIndex(), code);
        }
    }
};

int RunExternalModuleTests(int argc, char** argv) {
    ExternalModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "external_module_test.moc"
