// Write All from the window keeps the command-line tool's ledger: the settings it replaces
// are read and recorded first, and tovra-rf restore puts them back.

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include "cli/framework/cli.h"
#include "ledger/ledger_store.h"
#ifdef TOVRA_HAVE_POSTGRESQL
#include "ledger/pg_connection.h"
#include "support/silent_server.h"
#endif
#include "serial/port_identity.h"
#include "serial/port_list.h"
#include "settings/settings_fields.h"
#include "sim_bench.h"
#include "suites.h"
#include "ui/command_line.h"

namespace {

std::string LedgerPath() {
    return qEnvironmentVariable("TOVRA_RF_LEDGER").toStdString();
}

// The ledger file's records, one JSON object a line.
std::vector<nlohmann::json> Records() {
    std::vector<nlohmann::json> records;
    std::ifstream in(LedgerPath());
    for (std::string line; std::getline(in, line);) {
        records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

QString Text(const nlohmann::json& record, const char* key) {
    return QString::fromStdString(record.value(key, std::string()));
}

nlohmann::json AsRecorded(const ModuleSettings& settings) {
    return nlohmann::json::parse(tovra::SettingsJson(settings).dump());
}

// tovra-rf itself, in this process.
int RunTool(const std::vector<std::string>& args, std::string& output) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int code = tovra::cli::RunCli(args, {in, out, err});
    output = out.str() + err.str();
    return code;
}

// An environment variable set for a test's time, and put back as it was.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), kept_(qgetenv(name)) {
        qputenv(name_, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, kept_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    bool had_;
    QByteArray kept_;
};

// A module on the port's own line (9600 NO), so that a write leaves its UART where it is.
ModuleSettings ModuleOnPortLine() {
    ModuleSettings s = NonDefaultSettings();
    s.McuBaudCode = tovra::InitialWindowSettings().McuBaudCode;
    s.McuParity = tovra::InitialWindowSettings().McuParity;
    return s;
}

}  // namespace

class WindowLedgerTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QFile::remove(QString::fromStdString(LedgerPath())); }

    // The record holds what the module held just before the Write All, whether the window
    // read it (or something else changed it since) or not, and never what the line echoed.
    void WriteIsRecordedAndRestored_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("read_first");
        QTest::addColumn<bool>("changed_since");
        QTest::newRow("no Read All yet") << false << false << false;
        QTest::newRow("after a Read All") << false << true << false;
        QTest::newRow("changed since the Read All") << false << true << true;
        QTest::newRow("echoing line") << true << false << false;
    }
    void WriteIsRecordedAndRestored() {
        QFETCH(bool, echo);
        QFETCH(bool, read_first);
        QFETCH(bool, changed_since);
        Faults line;
        line.echo = echo;
        Bench b(ModuleOnPortLine(), line);
        QVERIFY(b.Open());
        if (read_first) {
            QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        }
        if (changed_since) {
            ModuleSettings other = ModuleOnPortLine();
            other.NetID = 77;
            b.sim.SetSettings(other);
        }
        const ModuleSettings held = b.sim.Settings();
        const auto held_bytes = b.sim.SettingsBytes();
        const std::size_t from = b.sim.Received().size();

        b.f->suiComboBox_Power->SetItemIndex(4);  // power 5
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QCOMPARE(b.Panel(1), QStringLiteral("......"));
        QVERIFY(!b.f->btn_ReadAll->isEnabled());  // the port is the write's meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        QCOMPARE(b.Panel(0), QStringLiteral("Opened"));
        QVERIFY(b.f->btn_ReadAll->isEnabled() && b.f->Link()->IsOpen());
        QVERIFY(Hex(b.ReceivedSince(from)).startsWith(Hex(tovra::BuildReadAllFrame())));
        QCOMPARE(b.sim.Settings().Power, std::uint8_t{5});

        const std::string port = b.sim.PortPath();
        // The settings from before on record before the Write All, then its outcome.
        const std::vector<nlohmann::json> records = Records();
        QCOMPARE(records.size(), std::size_t{2});
        const std::string stable_id = tovra::StableIdOfPort(port, tovra::ListPorts());
        for (const nlohmann::json& r : records) {
            QCOMPARE(Text(r, "tool"),
                     QString::fromStdString("tovra-rf-tool " + tovra::ToolVersion()));
            QCOMPARE(Text(r, "command"), QStringLiteral("write"));
            QCOMPARE(Text(r, "port"), QString::fromStdString(port));
            QCOMPARE(Text(r, "stable_id"), QString::fromStdString(stable_id));
        }
        const nlohmann::json& before = records[0];
        const nlohmann::json& outcome = records[1];
        QCOMPARE(Text(before, "stage"), QStringLiteral("before"));
        QCOMPARE(before["before"].dump(), AsRecorded(held).dump());
        QCOMPARE(Text(outcome, "result"), QStringLiteral("ok"));
        QCOMPARE(Text(outcome, "reason"), QStringLiteral("written and verified"));
        QVERIFY(outcome.value("write_sent", false));
        QCOMPARE(outcome["after"].dump(), AsRecorded(b.sim.Settings()).dump());
        const QString story = b.f->suiStatusBar1->toolTip();
        QVERIFY2(story.contains(QString::fromStdString("tovra-rf restore --port " + port +
                                                       " --ledger " + LedgerPath())),
                 qPrintable(story));

        // The command-line tool undoes the window's write once the window lets the port go.
        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);
        std::string output;
        QVERIFY2(RunTool({"restore", "--port", port, "--ledger", LedgerPath()}, output) == 0,
                 output.c_str());
        QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(held_bytes));
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_ReadAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Successful"), kWaitMs);
        QCOMPARE(b.f->suiComboBox_Power->Text(), QString::number(held.Power));
        QCOMPARE(b.f->suiNumberEdit_NetID->text(), QString::number(held.NetID));
    }

    // The window's own undo, from its menu: it asks first, then writes back what the module
    // held before its last write, found as tovra-rf restore finds it, and records that as a
    // restore. Without a write of the module on record nothing is sent.
    void UndoFromTheMenu_data() {
        QTest::addColumn<bool>("written_first");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("shown");
        QTest::newRow("agreed") << true << true << "Restored, recorded";
        QTest::newRow("declined") << true << false << "Written, recorded";
        QTest::newRow("nothing to undo") << false << true << "Error:NoRecord!";
    }
    void UndoFromTheMenu() {
        QFETCH(bool, written_first);
        QFETCH(bool, agree);
        QFETCH(QString, shown);
        Bench b(ModuleOnPortLine());
        QVERIFY(!b.f->UndoAction->isEnabled());  // not while the port is closed
        QVERIFY(b.Open());
        QVERIFY(b.f->UndoAction->isEnabled());
        const ModuleSettings held = b.sim.Settings();
        const auto held_bytes = b.sim.SettingsBytes();
        if (written_first) {
            b.f->suiComboBox_Power->SetItemIndex(4);  // power 5
            QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        }
        const auto written_bytes = b.sim.SettingsBytes();
        const std::size_t received = b.sim.ReceivedCount();
        const std::size_t records = Records().size();
        b.f.agree = agree;
        b.f->UndoAction->trigger();
        QCOMPARE(b.f.questions.size(), 1);
        const std::string port = b.sim.PortPath();
        QVERIFY2(b.f.questions.front().contains(QString::fromStdString(
                     "tovra-rf restore --port " + port + " --ledger " + LedgerPath())),
                 qPrintable(b.f.questions.front()));
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), shown, kWaitMs);
        QVERIFY(b.f->Link()->IsOpen() && b.f->UndoAction->isEnabled());
        if (!agree || !written_first) {
            QTest::qWait(100);
            QCOMPARE(b.sim.ReceivedCount(), received);
            QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(written_bytes));
            QCOMPARE(Records().size(), records);
            return;
        }
        QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(held_bytes));
        QCOMPARE(b.f->suiComboBox_Power->Text(), QString::number(held.Power));
        const std::vector<nlohmann::json> all = Records();
        QCOMPARE(all.size(), records + 2);
        QCOMPARE(Text(all.back(), "command"), QStringLiteral("restore"));
        QCOMPARE(Text(all.back(), "result"), QStringLiteral("ok"));
        // Whose settings went back: the record of the write's settings from before.
        const QString story = b.f->suiStatusBar1->toolTip();
        QVERIFY2(story.contains(QString::fromStdString(LedgerPath() + "#1")), qPrintable(story));
    }

    // A module that does not answer the Read All before the write: nothing is written and
    // the window says why, as for any time-out.
    void UnansweredReadWritesNothing() {
        Faults silent;
        silent.no_reply = true;
        Bench b(ModuleOnPortLine(), silent);
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Error:TimeOut!"), kWaitMs);
        QCOMPARE(b.Panel(0), QStringLiteral("Opened"));
        const QString story = b.f->suiStatusBar1->toolTip();
        QVERIFY2(story.contains(QStringLiteral("Nothing was written")) &&
                     story.contains(QStringLiteral("tovra-rf detect")),
                 qPrintable(story));
        QCOMPARE(Hex(b.sim.Received()), Hex(tovra::BuildReadAllFrame()));
        const std::vector<nlohmann::json> records = Records();
        QCOMPARE(records.size(), std::size_t{1});
        QVERIFY(Text(records[0], "result") != QStringLiteral("ok"));
        QVERIFY(!records[0].value("write_sent", true));
    }

    // A ledger that cannot be written: the module is not touched at all, and the window says
    // where and why.
    void UnwritableLedgerWritesNothing() {
        const QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray kept = qgetenv("TOVRA_RF_LEDGER");
        const QString ledger = dir.filePath(QStringLiteral("not-a-folder/ledger.jsonl"));
        qputenv("TOVRA_RF_LEDGER", ledger.toLocal8Bit());
        Bench b(ModuleOnPortLine());
        QVERIFY(b.Open());
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Error:Ledger!"), kWaitMs);
        qputenv("TOVRA_RF_LEDGER", kept);
        const QString story = b.f->suiStatusBar1->toolTip();
        QVERIFY2(story.contains(ledger) && story.contains(QStringLiteral("Nothing was written")),
                 qPrintable(story));
        QCOMPARE(b.Panel(0), QStringLiteral("Opened"));
        QVERIFY(b.f->btn_WriteAll->isEnabled());
        QTest::qWait(100);
        QCOMPARE(b.sim.ReceivedCount(), std::size_t{0});
    }

    // A database server that takes the connection and never answers, with an address that
    // waits for ever: closing the window while its Write All waits for that server ends the
    // wait at once, so the window goes (the process does not live on), and nothing is written.
    void ClosingEndsAWaitForTheLedger() {
#ifndef TOVRA_HAVE_POSTGRESQL
        QSKIP("built without PostgreSQL");
#else
        tovra::testing::SilentServer server;
        QVERIFY(server.Listening());
        const ScopedEnv ledger("TOVRA_RF_LEDGER", server.Uri("connect_timeout=0"));
        Bench b(ModuleOnPortLine());
        QVERIFY(b.Open());
        const auto held = b.sim.SettingsBytes();
        b.f->suiComboBox_Power->SetItemIndex(4);  // power 5
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(server.Called(), kWaitMs);

        // Should the close not end the wait, the server hangs up after a generous while, so
        // that the test fails rather than hangs.
        std::mutex mutex;
        std::condition_variable closed_cv;
        bool closed = false;
        bool hung_up = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (!closed_cv.wait_for(lock, std::chrono::minutes(1), [&] { return closed; })) {
                hung_up = true;
                server.HangUp();
            }
        });
        b.f->close();
        b.f.form.reset();
        {
            const std::lock_guard lock(mutex);
            closed = true;
        }
        closed_cv.notify_all();
        watchdog.join();
        QVERIFY2(!hung_up, "closing the window did not end its wait for the ledger");
        QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(held));
#endif
    }

    // A database ledger with a fleet chosen in the environment, as a station of that fleet
    // starts the window: the write is recorded in that fleet, where the command-line tool's
    // restore --fleet finds it, and not in the default fleet. Runs against the throw-away
    // cluster of tests/pg/with_postgres.sh (ctest's ui_window_ledger_postgresql). The
    // window's tooltips and the restore command it offers name the ledger without its
    // password.
    void WriteIsRecordedInTheFleetChosen() {
#ifndef TOVRA_HAVE_POSTGRESQL
        QSKIP("built without PostgreSQL");
#else
        if (qEnvironmentVariable("TOVRA_TEST_POSTGRES") != QStringLiteral("1")) {
            QSKIP("needs the PostgreSQL cluster of tests/pg/with_postgres.sh (ctest runs it)");
        }
        const std::string database =
            "tovra_window_" + std::to_string(QCoreApplication::applicationPid());
        tovra::PgConnection admin("postgresql://");
        admin.Run("DROP DATABASE IF EXISTS " + database);
        admin.Run("CREATE DATABASE " + database);
        const std::string uri = "postgresql://" + qEnvironmentVariable("PGUSER").toStdString() +
                                "@127.0.0.1:" + qEnvironmentVariable("PGPORT").toStdString() + "/" +
                                database;
        // The password in the address, as a station may be given it: never shown.
        const std::string password = qEnvironmentVariable("PGPASSWORD").toStdString();
        QVERIFY(!password.empty());
        const std::string with_password =
            "postgresql://" + qEnvironmentVariable("PGUSER").toStdString() + ":" + password +
            "@127.0.0.1:" + qEnvironmentVariable("PGPORT").toStdString() + "/" + database;
        const ScopedEnv ledger("TOVRA_RF_LEDGER", with_password);
        std::optional<ScopedEnv> fleet;
        fleet.emplace("TOVRA_RF_FLEET", "hall-2");

        Bench b(ModuleOnPortLine());
        QVERIFY(b.Open());
        const auto held_bytes = b.sim.SettingsBytes();
        b.f->suiComboBox_Power->SetItemIndex(4);  // power 5
        QTest::mouseClick(b.f->btn_WriteAll, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(b.Panel(1), QStringLiteral("Written, recorded"), kWaitMs);
        QCOMPARE(b.sim.Settings().Power, std::uint8_t{5});
        const std::string port = b.sim.PortPath();
        const QString story = b.f->suiStatusBar1->toolTip();
        QTest::mouseClick(b.f->suiButton_OpenPort, Qt::LeftButton);

        // restore --fleet finds the write in that fleet and undoes it; the default fleet
        // holds nothing of it.
        fleet.reset();
        std::string output;
        QVERIFY2(RunTool({"restore", "--port", port, "--fleet", "hall-2"}, output) == 0,
                 output.c_str());
        QCOMPARE(Hex(b.sim.SettingsBytes()), Hex(held_bytes));
        QVERIFY2(RunTool({"restore", "--port", port}, output) == 1, output.c_str());
        QVERIFY2(output.find("holds no write of") != std::string::npos, output.c_str());
        // The window tells how to undo it in that fleet.
        QVERIFY2(story.contains(QString::fromStdString("tovra-rf restore --port " + port)) &&
                     story.contains(QString::fromStdString(uri)) &&
                     story.contains(QStringLiteral(" --fleet hall-2")),
                 qPrintable(story));
        QVERIFY2(!story.contains(QString::fromStdString(password)) &&
                     story.contains(QStringLiteral("password is left out")),
                 qPrintable(story));
#endif
    }
};

int RunWindowLedgerTests(int argc, char** argv) {
    WindowLedgerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_ledger_test.moc"
