// A site's modules by its plan: audit reads them and says which group each is in and what
// drifted; provision --plan writes a group's settings and node ids, no module more than
// the group has. Simulated modules stand in for the site.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/units.h"
#include "serial/port_list.h"
#include "settings/field_table.h"
#include "settings/settings_fields.h"
#include "sim/simulated_module.h"
#include "site/site_plan.h"
#include "tool_process.h"

namespace tovra::cli {
namespace {

using namespace std::chrono_literals;

// Two groups: pumps planned from its path loss, gates with its node ids given.
constexpr const char* kAuditedSite = R"(region: EU868
groups:
  - name: pumps
    modules: 2
    payload_bytes: 20
    messages_per_hour: 30
    path_loss_db: 110
  - name: gates
    node_ids: [40, 41]
    payload_bytes: 8
    messages_per_hour: 60
)";

// Each test writes kAuditedSite to a temporary file and plans it in-process with site::PlanSite,
// so expected settings and node ids come from the plan rather than being written out. Simulated
// modules are then plugged into the virtual port directory.
class SiteModules : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        ports_ = VirtualPortDirectory();
        std::filesystem::create_directories(ports_);
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before any tool run reads it.
        std::ofstream(site_file_) << kAuditedSite;
        plan_ = site::PlanSite(site::ParseSite(kAuditedSite));
        ASSERT_TRUE(plan_.Feasible());
        // Later calls to Group rely on both groups of kAuditedSite being planned.
        ASSERT_EQ(plan_.groups.size(), 2u);
    }
    void TearDown() override {
        // The modules are destroyed before the directory that holds their ports is removed.
        modules_.clear();
        std::filesystem::remove_all(runtime_);
        std::remove(site_file_.c_str());
        std::remove(ledger_.c_str());
    }

    const site::PlannedGroup& Group(const std::string& name) const {
        for (const site::PlannedGroup& g : plan_.groups) {
            if (g.name == name) {
                return g;
            }
        }
        // An unknown name throws instead of returning a reference to nothing; in a test body this
        // fails the test.
        throw std::logic_error("no group " + name);
    }

    // The settings the plan gives module `index` of `group`, over the window's initial ones.
    ModuleSettings Planned(const std::string& group, std::size_t index) const {
        return site::SettingsForModule(Group(group), index, InitialWindowSettings());
    }

    // A module plugged in as ports_/name.
    sim::SimulatedModule& Plug(const std::string& name,
                               const ModuleSettings& settings = InitialWindowSettings(),
                               const sim::Faults& faults = {}) {
        // unique_ptr keeps each module at a fixed address, so the reference returned below stays
        // valid as modules_ grows.
        modules_.push_back(std::make_unique<sim::SimulatedModule>(settings, faults));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(modules_.back()->Start(Port(name))) << modules_.back()->LastError();
        return *modules_.back();
    }

    std::string Port(const std::string& name) const { return ports_ + "/" + name; }

    const std::string runtime_ = UniqueTempPath("runtime");
    const std::string site_file_ = UniqueTempPath("site.yaml");
    const std::string ledger_ = UniqueTempPath("site.jsonl");
    std::string ports_;
    site::Plan plan_;
    std::vector<std::unique_ptr<sim::SimulatedModule>> modules_;
};

// The table's rows of a module: its own, and those below it that carry on its drift (no
// port of their own), each split into its cells.
std::vector<std::vector<std::string>> RowsOf(const std::string& table, const std::string& port) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // A module's own row starts with its port followed by a space.
        const bool own = line.rfind(port + " ", 0) == 0;
        // A line that is neither the module's own row nor an indented row under it is skipped
        // before the block starts, and ends the block once rows have been found.
        if (!own && (rows.empty() || line.empty() || line[0] != ' ')) {
            if (!rows.empty()) {
                break;
            }
            continue;
        }
        std::vector<std::string> cells;
        std::size_t at = line.find_first_not_of(' ');
        while (at != std::string::npos) {
            // Cells are split on two spaces, so a single space inside a cell stays in it: "  net
            // id  200  1" gives {"net id", "200", "1"}.
            const std::size_t end = line.find("  ", at);
            // With end at npos, substr takes the rest of the line as the last cell.
            cells.push_back(line.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
        }
        rows.push_back(cells);
    }
    return rows;
}

ModuleSettings With(ModuleSettings s, Field f, const std::string& text) {
    SettingsChange c;
    // Parses the text the way the field table does, then applies it to the copy, e.g. With(s,
    // Field::Frequency, "869.9").
    RowOf(f).parse(text, "test", c);
    ApplyChange(c, s);
    return s;
}

// Each kind of module on its own, then all of them together: the result of each, the exit
// code of the whole (trouble over drift over as planned), and nothing written to any.
TEST_F(SiteModules, AuditSaysForEachModuleItsGroupAndWhatDrifted) {
    // One simulated module: the settings and faults it is plugged with, and the result and group
    // the audit is expected to report for it.
    struct Module {
        std::string name;
        ModuleSettings settings;
        sim::Faults faults;
        std::string result;
        std::string group;  // "" for none
    };
    const std::vector<Module> site{
        {"pump0", Planned("pumps", 0), {}, "as_planned", "pumps"},
        {"gate1", Planned("gates", 1), {}, "as_planned", "gates"},
        {"pump1",
         With(With(Planned("pumps", 1), Field::Frequency, "869.9"), Field::NetId, "200"),
         {},
         "drifted",
         "pumps"},
        {"fresh", InitialWindowSettings(), {}, "unknown", ""},
        {"silent", Planned("gates", 0), {.no_reply = true}, "unreadable", ""},
    };
    // Plugged in site order, so modules_[i] belongs to site[i] in the final loop.
    for (const Module& m : site) {
        Plug(m.name, m.settings, m.faults);
    }
    // The exit code of an audit of one module, for each result it can have.
    const std::map<std::string, int> alone{
        {"as_planned", 0}, {"drifted", 1}, {"unknown", 1}, {"unreadable", 2}};
    for (std::size_t i = 0; i < site.size(); ++i) {
        const CliResult r = RunTool(
            {"audit", "--plan", site_file_, Port(site[i].name), "--timeout", "0.3", "--json"});
        // Each module is audited on its own, and the exit code must follow its result alone.
        EXPECT_EQ(r.code, alone.at(site[i].result)) << site[i].name << r.out << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        ASSERT_EQ(j["modules"].size(), 1u);
        const nlohmann::json& got = j["modules"][0];
        EXPECT_EQ(got["result"], site[i].result) << site[i].name << r.out;
        // A module with no group must report JSON null.
        EXPECT_EQ(got["group"],
                  site[i].group.empty() ? nlohmann::json(nullptr) : nlohmann::json(site[i].group))
            << site[i].name;
        EXPECT_EQ(got["port"], Port(site[i].name));
    }

    std::vector<std::string> args{"audit", "--plan", site_file_, "--timeout", "0.3"};
    for (const Module& m : site) {
        args.push_back(Port(m.name));
    }
    CliResult all = RunTool(args);
    // The silent module makes the whole audit exit 2, even with drift present.
    EXPECT_EQ(all.code, 2) << "a module that could not be read: the audit is not whole";
    EXPECT_TRUE(Has(all.err, Port("silent") + ": no reply within 0.3 s")) << all.err;
    // The drifted fields one per line, as tables name them, with the plan's value.
    const ModuleSettings pump1 = Planned("pumps", 1);
    // pump1's first row carries port, group, node id, result and its first drifted field with
    // found and planned values; 869.9 is shown as "869.90 MHz". The next row carries on with net
    // id.
    EXPECT_EQ(RowsOf(all.out, Port("pump1")),
              (std::vector<std::vector<std::string>>{
                  {Port("pump1"), "pumps", std::to_string(NodeIdOf(pump1)), "drifted", "frequency",
                   "869.90 MHz", FieldText(Field::Frequency, pump1)},
                  {"net id", "200", std::to_string(pump1.NetID)}}))
        << all.out;
    // The fresh module has no group ("-") and node id 0.
    EXPECT_EQ(RowsOf(all.out, Port("fresh")),
              (std::vector<std::vector<std::string>>{{Port("fresh"), "-", "0", "unknown"}}));
    EXPECT_EQ(RowsOf(all.out, Port("silent")),
              (std::vector<std::vector<std::string>>{{Port("silent"), "-", "-", "unreadable"}}));
    // silent holds gates' node id 40 but could not be read, and gate1 holds 41, so 40 is reported
    // as planned but not seen.
    EXPECT_TRUE(Has(all.out, "Planned, not among these modules: gates node id 40.\n")) << all.out;
    EXPECT_TRUE(Has(all.out, ": 5 modules: 2 as planned, 1 drifted, 1 unknown, 1 unreadable.\n"))
        << all.out;

    // Without the unreadable one: drift decides.
    args.pop_back();
    EXPECT_EQ(RunTool(args).code, 1);

    // Only reads: one Read All each, every time, and the settings as they were.
    for (std::size_t i = 0; i < site.size(); ++i) {
        // The bytes each module holds are unchanged, so the audit wrote nothing.
        EXPECT_EQ(modules_[i]->SettingsBytes(), EncodeSettingsBlock(site[i].settings))
            << site[i].name;
        if (site[i].name != "silent") {
            // Three requests: one from the audit on its own, then one from each of the two audits
            // of all modules. silent, which never replies, is not checked.
            EXPECT_EQ(modules_[i]->RequestsSeen(), 3u) << site[i].name << ": alone, twice together";
        }
    }
}

TEST_F(SiteModules, AuditJsonGivesEachDriftedFieldFoundAndPlanned) {
    const ModuleSettings planned = Planned("gates", 0);
    // Picks 8 when the plan has 7 and 7 otherwise, so the spreading factor always differs.
    Plug("gate0", With(planned, Field::SpreadingFactor, planned.RfFactor == 7 ? "8" : "7"));
    // twin also holds node id 40, so both modules claim the same node of gates.
    Plug("twin", planned);  // the same node id twice in one group
    const CliResult r = RunTool(
        {"audit", "--plan", site_file_, "--port", Port("gate0"), "--port", Port("twin"), "--json"});
    EXPECT_EQ(r.code, 1) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["plan"], site_file_);
    EXPECT_EQ(j["region"], "EU868");
    // Both modules count as drifted: gate0 in spreading factor and node id, twin in node id.
    EXPECT_EQ(j["drifted"], 2);
    EXPECT_EQ(j["as_planned"], 0);
    const nlohmann::json& gate0 = j["modules"][0];
    EXPECT_EQ(gate0["node_id"], 40);
    // The planned spreading factor is reported as 1 << RfFactor: an RfFactor of 7 gives 128.
    EXPECT_EQ(gate0["drift"]["spreading_factor"]["planned"], 1u << planned.RfFactor);
    EXPECT_EQ(gate0["drift"]["node_id"]["found"], 40);
    // For node id, planned lists every node id of the group.
    EXPECT_EQ(gate0["drift"]["node_id"]["planned"], nlohmann::json({40, 41}));
    EXPECT_EQ(gate0["settings"]["node_id"], 40);
    // twin's only drift is its duplicated node id.
    EXPECT_EQ(j["modules"][1]["drift"].size(), 1u) << j["modules"][1];
    // No module holds 41, so gates reports it as not seen.
    EXPECT_EQ(
        j["groups"][1],
        (nlohmann::json{{"name", "gates"}, {"node_ids", {40, 41}}, {"node_ids_not_seen", {41}}}));
}

// A plan that cannot be used is trouble, said before any port is opened.
TEST_F(SiteModules, AuditRefusesABadPlanOrNoPortsReadingNothing) {
    // Plugged only so that its request count at the end shows that no refusal opened a port.
    sim::SimulatedModule& m = Plug("m", Planned("pumps", 0));
    const std::string bad = UniqueTempPath("bad.yaml");
    std::ofstream(bad) << "region: EU868\ngroups:\n  - name: pumps\n    modules: lots\n";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"audit", "--plan", bad, Port("m")}, bad + ": line 4"},
             {{"audit", "--plan", bad + ".missing", Port("m")}, bad + ".missing"},
             {{"audit", "--plan", site_file_}, "needs the ports of the modules"},
             {{"audit", Port("m")}, "--plan"},
             {{"audit", "--plan", site_file_, Port("m"), "--port", Port("m")}, "not both"},
         }) {
        const CliResult r = RunTool(c.args);
        EXPECT_EQ(r.code, 2) << c.args.back();
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(m.ReceivedCount(), 0u);
    std::remove(bad.c_str());
}

// A group written from the plan by the station, then audited: as planned.
TEST_F(SiteModules, ProvisionWritesTheGroupAndRefusesAModuleBeyondIt) {
    // The same arguments are run again at the end against the same ledger.
    const std::vector<std::string> args{"provision", "--plan", site_file_,  "--group", "pumps",
                                        "--ledger",  ledger_,  "--timeout", "1"};
    auto tool = std::make_unique<ToolProcess>(args);
    ASSERT_TRUE(tool->Spawned());
    // The station must be waiting before any module is plugged in.
    ASSERT_TRUE(WaitUntil([&] { return Has(tool->Output(), "Waiting for"); })) << tool->Errors();
    const site::PlannedGroup& pumps = Group("pumps");
    EXPECT_TRUE(Has(tool->Output(), "Next node id: " + std::to_string(pumps.node_ids[0]) +
                                        " (group pumps: node ids " +
                                        std::to_string(pumps.node_ids[0]) + ", " +
                                        std::to_string(pumps.node_ids[1]) + ")"))
        << tool->Output();
    // Plugged with the window's initial settings; the ledger's before records below show its node
    // id 0.
    sim::SimulatedModule& a = Plug("a");
    ASSERT_TRUE(
        WaitUntil([&] { return Has(tool->Output(), Port("a") + "  virtual:a  node id"); }, 20s))
        << tool->Output() << tool->Errors();
    sim::SimulatedModule& b = Plug("b");
    ASSERT_TRUE(
        WaitUntil([&] { return Has(tool->Output(), Port("b") + "  virtual:b  node id"); }, 20s))
        << tool->Output() << tool->Errors();
    sim::SimulatedModule& beyond = Plug("beyond");
    // Waits for any line about beyond, then checks its exact text.
    ASSERT_TRUE(WaitUntil([&] { return Has(tool->Output(), Port("beyond") + "  "); }, 20s))
        << tool->Output() << tool->Errors();
    EXPECT_TRUE(Has(tool->Output(), Port("beyond") +
                                        "  virtual:beyond  node id -  failed: nothing was written: "
                                        "group pumps has its 2 modules already (node ids " +
                                        std::to_string(pumps.node_ids[0]) + ", " +
                                        std::to_string(pumps.node_ids[1]) +
                                        " given); this one is beyond the plan"))
        << tool->Output();
    // A module beyond the plan is refused before its port is opened.
    EXPECT_EQ(beyond.ReceivedCount(), 0u) << "never opened";
    EXPECT_EQ(tool->Stop(SIGINT), 128 + SIGINT);
    // The bytes the module holds are those of the plan's settings.
    EXPECT_EQ(a.SettingsBytes(), EncodeSettingsBlock(Planned("pumps", 0)));
    EXPECT_EQ(b.SettingsBytes(), EncodeSettingsBlock(Planned("pumps", 1)));

    // Through the one recorded write path: a Before record ahead of each Write All.
    int before = 0;
    for (const nlohmann::json& r : LedgerLines(ledger_)) {
        if (r["stage"] == "before") {
            ++before;
            // Each before record holds the module as plugged in, with node id 0.
            EXPECT_EQ(r["before"]["node_id"], 0) << r;
        }
        if (r["stage"] == "outcome") {
            EXPECT_EQ(r["result"], "ok") << r;
        }
    }
    // One before record for each of the two modules written; none for beyond.
    EXPECT_EQ(before, 2);

    const CliResult audited = RunTool({"audit", "--plan", site_file_, Port("a"), Port("b")});
    EXPECT_EQ(audited.code, 0) << audited.out << audited.err;
    // Only pumps modules were audited, so both of gates' node ids are planned but not seen.
    EXPECT_TRUE(Has(audited.out, "Planned, not among these modules: gates node ids 40, 41.\n"))
        << audited.out;

    // Started again, a group whose node ids are all given has nothing to do.
    const CliResult full = RunTool(args);
    EXPECT_EQ(full.code, 2);
    EXPECT_TRUE(Has(full.err, "every node id of group pumps was given before")) << full.err;
}

TEST_F(SiteModules, ProvisionRefusesAPlanWithoutItsGroupOrWithWhatThePlanGives) {
    struct Case {
        std::vector<std::string> extra;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--plan", site_file_},
              "needs --group, the group whose modules to write; its "
              "groups: pumps, gates"},
             {{"--plan", site_file_, "--group", "valves"},
              "the plan has no group \"valves\"; its groups: pumps, gates"},
             {{"--group", "pumps", "--node-id", "5"}, "--group: goes with --plan"},
             {{"--plan", site_file_, "--group", "pumps", "--net-id", "9"},
              "--net-id: the plan gives the net id of group pumps; change the plan instead"},
             {{"--plan", site_file_, "--group", "pumps", "--node-id", "9"}, "--node-id: the plan"},
             {{"--plan", site_file_, "--group", "pumps", "--node-id-step", "2"},
              "--node-id-step: the plan gives the group's node ids"},
             {{"--plan", site_file_, "--group", "gates", "--region", "US915"},
              "--region: the plan is for EU868"},
         }) {
        // Each case adds its options to a provision run with the test's ledger; every one must be
        // refused with code 2, the stated message and nothing on standard output.
        std::vector<std::string> args{"provision", "--ledger", ledger_};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = RunTool(args);
        EXPECT_EQ(r.code, 2) << c.error;
        EXPECT_TRUE(Has(r.err, c.error)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace tovra::cli
