#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli_runner.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

// Replaced by the simulated module's port in the arguments.
const std::string kPort = "{port}";

struct BadInput {
    std::string name;
    std::vector<std::string> args;
    std::string message_part;  // the option and its valid range, or what is wrong
};

// Test names in ctest output show the case, not its bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {
  protected:
    // Profiles named by the cases as {bad_key}, {bad_value}, {not_json}; written per test,
    // since ctest runs the cases as parallel processes.
    void SetUp() override {
        for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
                 {"{bad_key}", R"({"power": 5, "colour": "red"})"},
                 {"{bad_value}", R"({"power": 8})"},
                 {"{not_json}", "power=5"}}) {
            const std::string path = UniqueTempPath(key.substr(1, key.size() - 2) + ".json");
            std::ofstream(path) << text;
            profiles_[key] = path;
        }
        // A FIFO for --ledger: opening it for reading would wait for a writer.
        const std::string fifo = UniqueTempPath("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        profiles_["{fifo}"] = fifo;
    }
    void TearDown() override {
        for (const auto& [key, path] : profiles_) {
            std::remove(path.c_str());
        }
    }
    std::map<std::string, std::string> profiles_;
};

TEST_P(BadInputs, ExitTwoWithAClearMessageAndNothingSent) {
    SimModule module;
    ASSERT_TRUE(module.Started());
    std::vector<std::string> args;
    for (std::string a : GetParam().args) {
        if (a == kPort) {
            a = module.Port();
        } else if (profiles_.count(a) != 0) {
            a = profiles_[a];
        }
        args.push_back(a);
    }
    const CliResult r = RunTool(args);
    EXPECT_EQ(r.code, kExitUsage) << r.out << r.err;
    EXPECT_NE(r.err.find(GetParam().message_part), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;

    // A good read afterwards is the only traffic the module ever saw: bytes of an earlier
    // request would have arrived before it.
    ASSERT_EQ(RunTool({"read", "--port", module.Port()}).code, kExitOk);
    EXPECT_EQ(module->Received().size(), 23u) << "the bad run sent something";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadInputs,
    ::testing::Values(
        BadInput{
            "baud", {"read", "--port", kPort, "--baud", "9601"}, "--baud: must be one of 1200"},
        BadInput{"parity",
                 {"read", "--port", kPort, "--parity", "mark"},
                 "--parity: must be none, odd or even"},
        BadInput{"timeout_zero", {"read", "--port", kPort, "--timeout", "0"}, "--timeout: must be"},
        BadInput{"timeout_text", {"version", "--port", kPort, "--timeout", "soon"}, "--timeout"},
        BadInput{"read_two_ports", {"read", "--port", kPort, "--port", kPort}, "--port"},
        BadInput{"read_no_port", {"read"}, "--port"},
        BadInput{"completion_powershell",
                 {"completion", "powershell"},
                 "completion: there are scripts for bash, zsh and fish; none for powershell "
                 "(on Windows"},
        BadInput{"read_stray_argument", {"read", "--port", kPort, "now"}, "'now'"},
        // pair takes its ports bare, write does not: the slip is named and mended.
        BadInput{"write_port_without_option",
                 {"write", kPort, "--power", "5"},
                 "write takes a port only after --port: give --port /"},
        BadInput{"unknown_option", {"read", "--port", kPort, "--colour", "red"}, "--colour"},
        // Slips of the keyboard name what was meant; the sentence says what is wrong.
        BadInput{"command_typo", {"reed", "--port", kPort}, "'reed' is not a tovra-rf command. "
                                                            "Did you mean 'read'?"},
        BadInput{"command_cut_short", {"rea", "--port", kPort}, "Did you mean 'read'?"},
        BadInput{"option_typo", {"read", "--prot", kPort}, "unknown option '--prot'. Did you "
                                                           "mean '--port'?"},
        BadInput{"option_typo_before_its_value",
                 {"write", "--port", kPort, "--pwer", "5"},
                 "unknown option '--pwer'. Did you mean '--power'?"},
        BadInput{"option_of_other_commands",
                 {"read", "--port", kPort, "--power", "5"},
                 "unknown option '--power'. encode write-all, provision, simulate and write "
                 "take it."},
        BadInput{"value_missing", {"write", "--port", kPort, "--power"},
                 "--power needs a value, LEVEL: output power level 1 to 7."},
        BadInput{"diff_one_side", {"diff", kPort}, "diff needs B, SOURCE: port, profile file"},
        BadInput{"diff_three_sides", {"diff", kPort, kPort, kPort}, "diff takes A B: '"},
        BadInput{"encode_what", {"encode"}, "encode needs a command: read-all, write-all"},
        BadInput{"frequency_low",
                 {"write", "--port", kPort, "--frequency", "139.99"},
                 "--frequency: must be a frequency in MHz from 140.00 to 990.00"},
        BadInput{"frequency_high", {"write", "--port", kPort, "--frequency", "1000"}, "990.00"},
        BadInput{
            "frequency_text", {"write", "--port", kPort, "--frequency", "fast"}, "--frequency"},
        BadInput{"spreading_factor",
                 {"write", "--port", kPort, "--spreading-factor", "100"},
                 "--spreading-factor: must be 7 to 12, SF7 to SF12, or chips: one of 128, 256, "
                 "512, 1024, 2048, 4096"},
        BadInput{"spreading_factor_short_name",
                 {"write", "--port", kPort, "--sf", "SF13"},
                 "--spreading-factor: must be 7 to 12"},
        BadInput{"bandwidth_short_name",
                 {"write", "--port", kPort, "--bw", "125Hz"},
                 "--bandwidth: must be one of"},
        BadInput{"mode",
                 {"write", "--port", kPort, "--mode", "turbo"},
                 "--mode: must be normal or saving"},
        BadInput{"bandwidth",
                 {"write", "--port", kPort, "--bandwidth", "1M"},
                 "--bandwidth: must be one of 62.5K, 125K, 250K, 500K"},
        BadInput{"power_high",
                 {"write", "--port", kPort, "--power", "8"},
                 "--power: must be a whole number from 1 to 7"},
        BadInput{"power_negative", {"write", "--port", kPort, "--power", "-3"}, "--power"},
        BadInput{"node_id",
                 {"write", "--port", kPort, "--node-id", "65536"},
                 "--node-id: must be a whole number from 0 to 65535"},
        BadInput{"net_id",
                 {"write", "--port", kPort, "--net-id", "256"},
                 "--net-id: must be a whole number from 0 to 255"},
        BadInput{"module_baud",
                 {"write", "--port", kPort, "--module-baud", "14400"},
                 "--module-baud: must be one of"},
        BadInput{"module_parity",
                 {"write", "--port", kPort, "--module-parity", "space"},
                 "--module-parity"},
        BadInput{"bad_value_after_good_ones",
                 {"write", "--port", kPort, "--power", "3", "--frequency", "868", "--net-id", "x"},
                 "--net-id"},
        BadInput{"nothing_to_write", {"write", "--port", kPort}, "nothing to change"},
        BadInput{"same_port_twice",
                 {"write", "--port", kPort, "--port", kPort, "--power", "3"},
                 "given twice"},
        BadInput{"step_without_start",
                 {"write", "--port", kPort, "--power", "3", "--node-id-step", "1"},
                 "--node-id-step: needs the first node id"},
        BadInput{"step_zero",
                 {"write", "--port", kPort, "--node-id", "1", "--node-id-step", "0"},
                 "--node-id-step: must be a whole number from 1 to 65535"},
        BadInput{"step_runs_past_65535",
                 {"write", "--port", kPort, "--port", "/dev/tovra-never-opened", "--node-id",
                  "65000", "--node-id-step", "600"},
                 "run to 65600"},
        BadInput{"too_many_ports",
                 [] {
                     std::vector<std::string> args{"write", "--power", "3", "--port", kPort};
                     for (int i = 0; i < 255; ++i) {
                         args.insert(args.end(), {"--port", "/dev/tovra-never-" + std::to_string(i)});
                     }
                     return args;
                 }(),
                 "--port: at most 255 ports"},
        BadInput{"profile_missing",
                 {"write", "--port", kPort, "--profile", "/nonexistent/p.json"},
                 "--profile: cannot read"},
        BadInput{"profile_unknown_key",
                 {"write", "--port", kPort, "--profile", "{bad_key}"},
                 "colour: unknown key"},
        BadInput{"profile_bad_value",
                 {"write", "--port", kPort, "--profile", "{bad_value}"},
                 "power: must be a whole number from 1 to 7"},
        BadInput{"profile_not_json",
                 {"write", "--port", kPort, "--profile", "{not_json}"},
                 "not valid JSON"},
        BadInput{"version_set",
                 {"version", "--port", kPort, "--set", "v2.0"},
                 "--set: must be v1.7 or v1.8"},
        BadInput{"detect_baud", {"detect", "--port", kPort, "--baud", "300"}, "--baud"},
        // Modules that share a node id cannot be told apart: refused unless asked for.
        BadInput{"one_node_id_for_two_ports",
                 {"write", "--port", kPort, "--port", "/dev/tovra-never-opened", "--node-id", "7"},
                 "2 ports would all get node id 7; give --node-id-step K"},
        BadInput{"same_node_id_and_a_step",
                 {"write", "--port", kPort, "--port", "/dev/tovra-never-opened", "--node-id", "7",
                  "--same-node-id", "--node-id-step", "1"},
                 "--same-node-id"},
        // --at is an instant with its offset, or -N.
        BadInput{"at_a_word", {"restore", "--port", kPort, "--at", "yesterday"},
                 "--at: must be a date and time with its offset"},
        BadInput{"at_short_fields", {"restore", "--port", kPort, "--at", "2025-3-1"}, "--at"},
        BadInput{"at_a_date", {"restore", "--port", kPort, "--at", "2025-03-01"}, "--at"},
        BadInput{"at_no_offset", {"restore", "--port", kPort, "--at", "2025-03-01T10:00:00"},
                 "(got \"2025-03-01T10:00:00\")"},
        BadInput{"at_minus_zero", {"restore", "--port", kPort, "--at", "-0"}, "--at -N"},
        // The ledger is a file: nothing else is opened, let alone read without end.
        BadInput{"ledger_fifo",
                 {"write", "--port", kPort, "--power", "3", "--ledger", "{fifo}"},
                 "is a FIFO, not a file"},
        BadInput{"ledger_device",
                 {"restore", "--port", kPort, "--ledger", "/dev/zero"},
                 "/dev/zero is a character device"},
        BadInput{"ledger_directory",
                 {"restore", "--port", kPort, "--ledger", "/", "--dry-run"},
                 "/ is a directory"},
        BadInput{"ledger_fifo_for_provision",
                 {"provision", "--node-id", "1", "--ledger", "{fifo}"},
                 "is a FIFO"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tovra::cli
