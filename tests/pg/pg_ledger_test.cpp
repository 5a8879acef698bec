// The ledger on PostgreSQL against a real server (with_postgres.sh): the schema and its
// versions, records kept and read back in order, node ids across stations, a password
// never shown, a server that goes away and comes back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "fleet/node_id_plan.h"
#include "fleet/recorded_write.h"
#include "ledger/latched_ledger.h"
#include "ledger/ledger_stop.h"
#include "ledger/ledger_store.h"
#include "ledger/pg_schema.h"
#include "support/silent_server.h"
#include "support/temp_path.h"
#include "test_database.h"

namespace tovra {
namespace {

using testing::TestDatabase;

LedgerRecord Record(const std::string& stable_id, Stage stage, const std::string& attempt,
                    const std::string& time = "2026-01-02T03:04:05.000006Z") {
    LedgerRecord r;
    r.stage = stage;
    r.attempt = attempt;
    r.time = time;
    r.host = "station-a";
    r.tool = "test";
    r.command = "write";
    r.port = "/dev/ttyUSB0";
    r.stable_id = stable_id;
    return r;
}

std::vector<LedgerRecord> All(LedgerStore& store, const ScanFilter& filter = {}) {
    std::vector<LedgerRecord> records;
    store.Scan(filter, [&](const LedgerRecord& r) { records.push_back(r); }, {});
    return records;
}

std::vector<int> Versions(const TestDatabase& db) {
    PgConnection c = db.Connect();
    const PgResult r = c.Run("SELECT version FROM tovra_schema_migrations ORDER BY version");
    std::vector<int> versions;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        versions.push_back(std::stoi(PQgetvalue(r.get(), i, 0)));
    }
    return versions;
}

TEST(PgLedger, TheSchemaIsMadeOnFirstUseAndAnOlderOneIsBroughtUpToDate) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase fresh;
    OpenLedger(fresh.Uri(), true);
    EXPECT_EQ(Versions(fresh), (std::vector<int>{1, 2}));
    OpenLedger(fresh.Uri(), true);  // nothing more to do
    EXPECT_EQ(Versions(fresh), (std::vector<int>{1, 2}));

    // A database an older tool made, with a record in it.
    TestDatabase older;
    {
        PgConnection c = older.Connect();
        MigrateLedgerSchema(c, "tovra-rf 0.9", 1);
    }
    EXPECT_EQ(Versions(older), (std::vector<int>{1}));
    OpenLedger(older.Uri(), true)->Append(Record("usb:a", Stage::Whole, "1"));
    EXPECT_EQ(Versions(older), (std::vector<int>{1, 2}));
    PgConnection c = older.Connect();
    EXPECT_EQ(PQntuples(c.Run("SELECT 1 FROM pg_indexes WHERE indexname = "
                              "'tovra_records_by_module'")
                            .get()),
              1);
    EXPECT_EQ(All(*OpenLedger(older.Uri(), false)).size(), 1u);
}

TEST(PgLedger, AnOlderToolRefusesANewerSchemaAndTouchesNothing) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    OpenLedger(db.Uri(), true)->Append(Record("usb:a", Stage::Whole, "1"));
    db.Connect().Run(
        "INSERT INTO tovra_schema_migrations (version, tool) VALUES (99, 'tovra-rf 7.0.0')");
    try {
        OpenLedger(db.Uri(), true);
        FAIL() << "a schema newer than the tool was taken";
    } catch (const LedgerError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("has schema version 99 (from tovra-rf 7.0.0)"), std::string::npos)
            << what;
        EXPECT_NE(what.find("knows versions up to " + std::to_string(kLedgerSchemaVersion)),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("use a newer tovra-rf"), std::string::npos) << what;
    }
    EXPECT_EQ(Versions(db), (std::vector<int>{1, 2, 99}));
}

TEST(PgLedger, RecordsComeBackInOrderNumberedPerFleetAndByModule) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto north = OpenLedger(db.Uri(), true, "north");
    const auto south = OpenLedger(db.Uri(), true, "south");
    // Names are bytes: a stable id that is not UTF-8 is kept as it is.
    const std::string odd = std::string("usb:\xff\x01", 6) + "x";
    north->Append(Record("usb:a", Stage::Before, "a1"));
    south->Append(Record("usb:a", Stage::Before, "s1"));
    north->Append(Record(odd, Stage::Before, "b1"));
    north->Append(Record("usb:a", Stage::Outcome, "a1"));

    const auto records = All(*north);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].attempt, "a1");
    EXPECT_EQ(records[1].stable_id, odd);
    EXPECT_EQ(records[2].stage, Stage::Outcome);
    EXPECT_EQ(records[2].number, 3u);
    const auto module = All(*north, {"usb:a"});
    ASSERT_EQ(module.size(), 2u);
    EXPECT_EQ(module[1].number, 3u);
    ASSERT_EQ(All(*south).size(), 1u);
    EXPECT_EQ(All(*south)[0].number, 1u);

    // A station catching up sees each record once, its own too.
    std::vector<std::string> seen;
    auto see = [&](const LedgerRecord& r) { seen.push_back(r.attempt); };
    north->CatchUp(see, {});
    south->Append(Record("usb:c", Stage::Before, "s2"));
    north->Append(Record("usb:c", Stage::Before, "c1"));
    north->CatchUp(see, {});
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "a1", "c1"}));
}

// The ports of a batch record at about the same time: their records go in together, and
// still each one once, numbered without a gap, each thread's in its order, beside another
// station's appends to the same fleet.
TEST(PgLedger, RecordsAppendedAtOnceAreEachKeptInTheirOrder) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto station = OpenLedger(db.Uri(), true);
    const auto other = OpenLedger(db.Uri(), true);
    constexpr int kThreads = 300;
    constexpr int kEach = 3;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads + 1) {
                std::this_thread::yield();
            }
            LedgerStore& store = t == kThreads ? *other : *station;
            for (int i = 0; i < kEach; ++i) {
                store.Append(Record("usb:" + std::to_string(t), Stage::Before,
                                    std::to_string(t) + "-" + std::to_string(i)));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const auto records = All(*station);
    ASSERT_EQ(records.size(), static_cast<std::size_t>((kThreads + 1) * kEach));
    std::vector<int> next(kThreads + 1, 0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].number, i + 1);
        const std::string& a = records[i].attempt;
        const int t = std::stoi(a.substr(0, a.find('-')));
        EXPECT_EQ(a, std::to_string(t) + "-" + std::to_string(next[t]++));
        EXPECT_EQ(records[i].stable_id, "usb:" + std::to_string(t));
    }
}

// Names are bytes, and every text of a record goes in and out of every store by one rule:
// a name written is the name read, whichever store, export or import it went through.
TEST(PgLedger, NamesComeBackByteForByteThroughEveryStoreExportAndImport) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const std::vector<std::string> names{
        "u\\x41",                // reads as u\x41, never as uA
        "C:\\dev\\tty\\",        // a Windows name with its backslashes
        "a\\\\b",                // two backslashes
        "a\"b'c",                // quotes
        "a\x01\x1f\x7f\nb",      // control bytes
        std::string("u\0v", 3),  // a zero byte
        "u\xff\xfe",             // not UTF-8
        "u\\xff",                // its text, not the byte
        "unit\xc3\xa9",          // UTF-8
    };
    const std::string file = testing::UniqueTempPath("names.jsonl");
    std::vector<LedgerRecord> written;
    for (std::size_t i = 0; i < names.size(); ++i) {
        LedgerRecord r = Record("virtual:" + names[i], Stage::Outcome, std::to_string(i));
        r.port = "/ports/" + names[i];
        r.host = names[i];
        r.reason = "cannot open " + names[i];
        written.push_back(r);
    }
    const auto pg = OpenLedger(db.Uri(), true, "direct");
    {
        const auto jsonl = OpenLedger(file, true);
        for (const LedgerRecord& r : written) {
            jsonl->Append(r);
            pg->Append(r);
        }
    }
    auto same = [&](const std::vector<LedgerRecord>& read, const std::string& via) {
        ASSERT_EQ(read.size(), written.size()) << via;
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(via + ", name " + std::to_string(i));
            EXPECT_EQ(read[i].stable_id, written[i].stable_id);
            EXPECT_EQ(read[i].port, written[i].port);
            EXPECT_EQ(read[i].host, written[i].host);
            EXPECT_EQ(read[i].reason, written[i].reason);
        }
    };
    same(All(*OpenLedger(file, false)), "file");
    same(All(*pg), "database");
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(All(*pg, {written[i].stable_id}).size(), 1u) << "name " << i;
    }

    // Export prints the file's own lines, from either store.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const cli::CliResult from_file = cli::RunTool({"ledger", "export", "--ledger", file});
    EXPECT_EQ(from_file.out, text.str());
    const cli::CliResult from_db =
        cli::RunTool({"ledger", "export", "--ledger", db.Uri(), "--fleet", "direct"});
    EXPECT_EQ(from_db.out, text.str());

    // Import, twice: the same records, once.
    for (const char* round : {"Loaded 9 records", "Loaded 0 records"}) {
        const cli::CliResult r =
            cli::RunTool({"ledger", "import", file, "--ledger", db.Uri(), "--fleet", "imported"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find(round), std::string::npos) << r.out;
    }
    same(All(*OpenLedger(db.Uri(), false, "imported")), "import");
    std::remove(file.c_str());
}

// Records appended at once go in together; one the server refuses (text that is not
// UTF-8 where the table wants text) fails only its own append.
TEST(PgLedger, ARecordTheServerRefusesFailsOnlyItself) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto store = OpenLedger(db.Uri(), true);
    constexpr int kThreads = 40;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready < kThreads) {
                std::this_thread::yield();
            }
            try {
                store->Append(Record("usb:a", Stage::Before, t == 7 ? "\xff" : std::to_string(t)));
            } catch (const LedgerError&) {
                ++failed;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(All(*store).size(), static_cast<std::size_t>(kThreads - 1));
}

TEST(PgLedger, ARecordLoadedTwiceIsKeptOnce) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto store = OpenLedger(db.Uri(), true);
    const LedgerRecord r = Record("usb:a", Stage::Whole, "1");
    EXPECT_TRUE(store->AppendOnce(r));
    EXPECT_FALSE(store->AppendOnce(r));
    // The same attempt a microsecond later is another record.
    EXPECT_TRUE(
        store->AppendOnce(Record("usb:a", Stage::Whole, "1", "2026-01-02T03:04:05.000007Z")));
    EXPECT_EQ(All(*store).size(), 2u);
    EXPECT_EQ(All(*store).back().number, 2u) << "a record not added takes no number";
    // A batch's latch passes it on.
    LatchedLedger latched(*store);
    EXPECT_FALSE(latched.AppendOnce(r));
    EXPECT_TRUE(latched.AppendOnce(Record("usb:b", Stage::Whole, "1")));

    // A statement is one statement: a second one in its text is refused, not run.
    PgConnection c = db.Connect();
    EXPECT_THROW(c.Run("SELECT 1; DROP TABLE tovra_records"), LedgerError);
    EXPECT_EQ(All(*store).size(), 3u);

    const std::string file = testing::UniqueTempPath("once.jsonl");
    EXPECT_THROW(OpenLedger(file, true)->AppendOnce(r), LedgerError);
    std::remove(file.c_str());
}

// Two imports of one file at once: each record goes in once, and no number is taken by a
// record that did not go in.
TEST(PgLedger, ImportsAtOnceTakeNoNumberInVain) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    constexpr int kRecords = 60;
    std::vector<LedgerRecord> file;
    for (int i = 0; i < kRecords; ++i) {
        file.push_back(Record("usb:a", Stage::Before, std::to_string(i)));
    }
    std::vector<std::thread> imports;
    for (int t = 0; t < 2; ++t) {
        imports.emplace_back([&] {
            const auto store = OpenLedger(db.Uri(), true);
            for (const LedgerRecord& r : file) {
                store->AppendOnce(r);
            }
        });
    }
    for (std::thread& t : imports) {
        t.join();
    }
    const auto store = OpenLedger(db.Uri(), true);
    store->Append(Record("usb:b", Stage::Before, "next"));
    const auto records = All(*store);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords + 1));
    EXPECT_EQ(records.back().number, static_cast<std::uint64_t>(kRecords + 1));
}

// Stations are processes, each with its connection: here stores of their own, each with
// its own view of the fleet, claiming from several threads at once.
TEST(PgLedger, StationsNeverHandOutOneNodeIdTwice) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    constexpr int kStations = 4;
    constexpr int kClaims = 25;
    std::vector<std::unique_ptr<LedgerStore>> stores;
    std::vector<FleetState> fleets(kStations);
    for (int s = 0; s < kStations; ++s) {
        stores.push_back(OpenLedger(db.Uri(), true, "line-1"));
    }
    const NodeIdPlan plan(100, 1, {});
    std::vector<std::vector<int>> got(kStations);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < kClaims; ++i) {
                const std::string port = "p" + std::to_string(s) + "-" + std::to_string(i);
                const Claim claim =
                    ClaimModule(*stores[s], fleets[s], plan,
                                {{"test", "provision", "usb:" + port}, port, port}, {});
                got[s].push_back(claim.kind == Claim::Kind::Taken ? claim.node_id : -1);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::set<int> all;
    for (const auto& ids : got) {
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kStations * kClaims));
    EXPECT_EQ(all.count(-1), 0u);
    EXPECT_EQ(*all.rbegin(), 100 + kStations * kClaims - 1);

    // Another fleet in the same database counts on its own; one port seen by two stations
    // at once is written by one of them.
    const auto other_a = OpenLedger(db.Uri(), true, "line-2");
    const auto other_b = OpenLedger(db.Uri(), true, "line-2");
    FleetState a;
    FleetState b;
    const ClaimRequest shared{{"test", "provision", "net:a"}, "/p/a", "/p/a|1"};
    const Claim first = ClaimModule(*other_a, a, plan, shared, {});
    EXPECT_EQ(first.kind, Claim::Kind::Taken);
    EXPECT_EQ(first.node_id, 100);
    EXPECT_EQ(ClaimModule(*other_b, b, plan, shared, {}).kind, Claim::Kind::Elsewhere);
}

// One module seen by stations on several computers at once (each its connection, its
// own port name for it): one of them writes it, the others are told who does.
TEST(PgLedger, AModuleSeenByStationsAtOnceIsWrittenByOne) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    constexpr int kStations = 4;
    std::vector<std::unique_ptr<LedgerStore>> stores;
    std::vector<FleetState> fleets(kStations);
    for (int s = 0; s < kStations; ++s) {
        stores.push_back(OpenLedger(db.Uri(), true));
    }
    const NodeIdPlan plan(100, 1, {});
    std::vector<Claim> claims(kStations);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStations; ++s) {
        threads.emplace_back([&, s] {
            const std::string station = "host-" + std::to_string(s) + ":1";
            claims[s] = ClaimModule(*stores[s], fleets[s], plan,
                                    {{"test", "provision", "virtual:shared"},
                                     "/p" + std::to_string(s) + "/shared",
                                     "/p" + std::to_string(s) + "/shared|1",
                                     true,
                                     station},
                                    {});
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    int taken = -1;
    for (int s = 0; s < kStations; ++s) {
        if (claims[s].kind == Claim::Kind::Taken) {
            EXPECT_EQ(taken, -1) << "stations " << taken << " and " << s << " both write it";
            taken = s;
        }
    }
    ASSERT_NE(taken, -1);
    for (int s = 0; s < kStations; ++s) {
        if (s != taken) {
            EXPECT_EQ(claims[s].kind, Claim::Kind::Busy) << s;
            EXPECT_EQ(claims[s].held_by, "host-" + std::to_string(taken) + ":1");
            EXPECT_FALSE(claims[s].held_since.empty());
        }
    }
}

TEST(PgLedger, NoPasswordInItsNameOrItsMessages) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const std::string password = TestDatabase::Env("PGPASSWORD");
    ASSERT_FALSE(password.empty());
    const auto store = OpenLedger(db.UriWithPassword(), true);
    EXPECT_EQ(store->Name(), db.Uri());
    const std::string wrong = "postgresql://" + TestDatabase::Env("PGUSER") +
                              ":Wr0ng-s3cret@127.0.0.1:" + TestDatabase::Env("PGPORT") + "/x";
    try {
        OpenLedger(wrong, true);
        FAIL() << "a wrong password was taken";
    } catch (const LedgerError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find("Wr0ng-s3cret"), std::string::npos) << what;
        EXPECT_NE(what.find("cannot connect to the ledger database postgresql://"),
                  std::string::npos)
            << what;
    }
}

// Only a server out of reach is worth waiting for: one that answers and turns the station
// away says the same next time.
TEST(PgLedger, AServerOutOfReachIsToldFromOneThatRefuses) {
    TOVRA_NEEDS_POSTGRES();
    const std::string server = "postgresql://" + TestDatabase::Env("PGUSER") + "@127.0.0.1:";
    const struct {
        std::string uri;
        bool unreachable;
    } cases[] = {
        {server + TestDatabase::Env("PGPORT") + "/no_such_database", false},
        {"postgresql://no_such_role@127.0.0.1:" + TestDatabase::Env("PGPORT") + "/postgres", false},
        {server + "1/postgres", true},  // nothing listens: connection refused
        // An address libpq cannot use is no better later.
        {server + TestDatabase::Env("PGPORT") + "/postgres?bogus=1", false},
    };
    for (const auto& c : cases) {
        try {
            OpenLedger(c.uri, true);
            ADD_FAILURE() << c.uri << " was opened";
        } catch (const LedgerUnreachable& e) {
            EXPECT_TRUE(c.unreachable) << c.uri << ": " << e.what();
        } catch (const LedgerError& e) {
            EXPECT_FALSE(c.unreachable) << c.uri << ": " << e.what();
        }
    }
}

// The server goes away under an open store and comes back: every call fails while it is
// gone, the first one after it is back reconnects.
TEST(PgLedger, AServerThatGoesAwayFailsEveryCallUntilItIsBack) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto store = OpenLedger(db.Uri(), true);
    store->Append(Record("usb:a", Stage::Before, "1"));
    testing::StopCluster();
    EXPECT_THROW(store->Append(Record("usb:a", Stage::Outcome, "1")), LedgerError);
    // Appends that wait for each other fail each of them.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            try {
                store->Append(Record("usb:a", Stage::Outcome, "1"));
            } catch (const LedgerError&) {
                ++failed;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(failed, 8);
    FleetState fleet;
    EXPECT_THROW(ClaimModule(*store, fleet, NodeIdPlan(1, 1, {}),
                             {{"test", "provision", "usb:b"}, "b", "b"}, {}),
                 LedgerError);
    testing::StartCluster();
    store->Append(Record("usb:a", Stage::Outcome, "1"));
    const auto records = All(*store);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].stage, Stage::Outcome);
}

// A server that takes the connection and never answers: a stop ends the wait at once, even
// where the address asks to wait for ever; otherwise connect_timeout does.
TEST(PgLedger, EveryWaitForTheServerEndsOnAStopOrWithinItsBound) {
    const tovra::testing::SilentServer server;
    ASSERT_TRUE(server.Listening());
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> stop{false};
    const LedgerStopScope scope([&] { return stop.load(); }, LedgerStopScope::Reach::Process);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    auto started = Clock::now();
    try {
        OpenLedger(server.Uri("connect_timeout=0"), true);
        ADD_FAILURE() << "connected to a server that never answers";
    } catch (const LedgerError& e) {
        EXPECT_NE(std::string(e.what()).find("stopped while connecting"), std::string::npos)
            << e.what();
    }
    stopper.join();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));

    stop = false;
    started = Clock::now();
    try {
        OpenLedger(server.Uri("connect_timeout=2"), true);
        ADD_FAILURE() << "connected to a server that never answers";
    } catch (const LedgerUnreachable& e) {
        EXPECT_NE(std::string(e.what()).find("no answer within 2 s"), std::string::npos)
            << e.what();
    }
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
}

// Another station's transaction holds the fleet's lock: a record waits, and the wait ends
// on a stop, or when lock_timeout is up, saying so.
TEST(PgLedger, AWaitForAnotherStationsLockEndsOnAStopOrItsTimeout) {
    TOVRA_NEEDS_POSTGRES();
    TestDatabase db;
    const auto store = OpenLedger(db.Uri(), true);
    PgConnection holder = db.Connect();
    holder.Run("BEGIN");
    holder.Run("SELECT last_number FROM tovra_fleets FOR UPDATE");

    std::atomic<bool> stop{false};
    {
        const LedgerStopScope scope([&] { return stop.load(); }, LedgerStopScope::Reach::Thread);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        const auto started = std::chrono::steady_clock::now();
        try {
            store->Append(Record("usb:a", Stage::Whole, "1"));
            ADD_FAILURE() << "appended under another station's lock";
        } catch (const LedgerError& e) {
            EXPECT_NE(std::string(e.what()).find("stopped while"), std::string::npos) << e.what();
        }
        stopper.join();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }

    // Either bound, lowered through the address, ends the wait and is named in the message.
    const struct {
        const char* options;
        const char* said;
    } bounds[] = {
        {"lock_timeout%3D500ms", "longer than lock_timeout allows"},
        {"statement_timeout%3D500ms", "longer than statement_timeout allows"},
    };
    for (const auto& bound : bounds) {
        SCOPED_TRACE(bound.options);
        const auto impatient = OpenLedger(db.Uri() + "?options=-c%20" + bound.options, true);
        try {
            impatient->Append(Record("usb:a", Stage::Whole, "2"));
            ADD_FAILURE() << "appended under another station's lock";
        } catch (const LedgerError& e) {
            EXPECT_NE(std::string(e.what()).find(bound.said), std::string::npos) << e.what();
        }
    }
    holder.Run("ROLLBACK");
    store->Append(Record("usb:a", Stage::Whole, "3"));
    EXPECT_EQ(All(*store).size(), 1u);
}

}  // namespace
}  // namespace tovra
