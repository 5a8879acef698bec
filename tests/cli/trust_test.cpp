// The tool on lines and modules that misbehave: it never writes what it did not mean to
// write and never reports a success it did not see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "protocol/frame.h"
#include "settings/byte_text.h"
#include "settings/hex.h"
#include "sim_module.h"

namespace tovra::cli {
namespace {

using std::chrono_literals::operator""ms;

// --- a line that hands every byte back (RS-485 adapter, one-wire link, loopback plug) ---

TEST(EchoingLine, ReadShowsTheModuleNotTheEcho) {
    // The module holds settings other than the initial ones, and with echo on, the line hands back
    // each byte the tool sends ahead of the module's own reply, so the read has to get past that
    // copy.
    SimModule module(SettingsOtherThanInitial(), {.echo = true});
    ASSERT_TRUE(module.Started());
    // With --trace, the tool reports frames on stderr, which is where the echo line checked below
    // is looked for.
    const CliResult r = RunTool({"read", "--port", module.Port(), "--json", "--trace"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // 868.0 MHz and net id 4 come from SettingsOtherThanInitial, so seeing them shows the decoded
    // frame is the module's reply and not the tool's request handed back.
    EXPECT_EQ(j["frequency_mhz"], 868.0);
    EXPECT_EQ(j["net_id"], 4);
    // The echoed bytes are still reported, tagged as echo, so the trace shows they were seen and
    // set aside rather than dropped unnoticed.
    EXPECT_NE(r.err.find(" RX echo AF AF 00 00 AF 80 02 0C 00"), std::string::npos) << r.err;
}

TEST(EchoingLine, WriteChangesOnlyTheGivenFieldAndVerifies) {
    SimModule module(SettingsOtherThanInitial(), {.echo = true});
    ASSERT_TRUE(module.Started());
    // Only --power is given, so every other field must pass through unchanged from the read that
    // precedes the Write All.
    const CliResult r = RunTool({"write", "--port", module.Port(), "--power", "5"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    // The expected block is the stored settings with Power alone replaced by 5.
    ModuleSettings expected = SettingsOtherThanInitial();
    expected.Power = 5;
    // Comparing the whole encoded block catches any other byte the write disturbed, not just the
    // fields a decoder would show.
    EXPECT_EQ(module->SettingsBytes(), EncodeSettingsBlock(expected));
}

TEST(EchoingLine, VersionIsTheModulesAnswer) {
    SimModule module(SettingsOtherThanInitial(), {.echo = true});
    ASSERT_TRUE(module.Started());
    // The printed version must come from the module's answer, not from the echoed request.
    EXPECT_EQ(RunTool({"version", "--port", module.Port()}).out, "Version: v1.7\n");
    const CliResult set = RunTool({"version", "--port", module.Port(), "--set", "v1.8"});
    ASSERT_EQ(set.code, kExitOk) << set.err;
    // After --set v1.8 the module's stored VersionCode is 1, which shows the set reached the
    // module and not only the echo.
    EXPECT_EQ(module->Settings().VersionCode, 1);
}

// With no module on the line, only the echo answers: every command fails and nothing
// is written.
class EchoWithoutModule : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(EchoWithoutModule, FailsWithNoReply) {
    // no_reply keeps the module silent while echo still returns each byte, so the only thing the
    // tool can ever read is its own request.
    SimModule line(SettingsOtherThanInitial(), {.no_reply = true, .echo = true});
    ASSERT_TRUE(line.Started());
    std::vector<std::string> args = GetParam();
    // The 0.3 s timeout keeps each case short and is also the figure the error message must quote.
    args.insert(args.end(), {"--port", line.Port(), "--timeout", "0.3"});
    const CliResult r = RunTool(args);
    // r.out is streamed on failure to show anything the tool printed as if it had succeeded.
    EXPECT_EQ(r.code, kExitDevice) << r.out;
    EXPECT_NE(r.err.find("no reply within 0.3 s"), std::string::npos) << r.err;
    // Only the first request went out: nothing was built from the echo.
    EXPECT_EQ(line->ReceivedCount(), kSettingsFrameSize);
}

// Each case is named from its arguments joined with nothing between them and every
// non-alphanumeric character made an underscore, e.g. {"write", "--power", "5"} becomes
// write__power5 and {"version", "--set", "v1.8"} becomes version__setv1_8.
INSTANTIATE_TEST_SUITE_P(Commands, EchoWithoutModule,
                         ::testing::Values(std::vector<std::string>{"read"},
                                           std::vector<std::string>{"write", "--power", "5"},
                                           std::vector<std::string>{"version"},
                                           std::vector<std::string>{"version", "--set", "v1.8"}),
                         [](const auto& info) {
                             std::string name;
                             for (const std::string& a : info.param) {
                                 for (const char c : a) {
                                     // The cast to unsigned char keeps std::isalnum defined for
                                     // bytes above 127, whose plain char value may be negative.
                                     name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                                 }
                             }
                             return name;
                         });

// --- nothing is written from a read that makes no sense ---

ModuleSettings Nonsense() {
    ModuleSettings s = SettingsOtherThanInitial();
    // Zero spreading factor, bandwidth and power codes and baud code 9 are exactly the four values
    // the table's messages call unknown; every other field stays as in SettingsOtherThanInitial.
    s.RfFactor = 0;
    s.RfBw = 0;
    s.Power = 0;
    s.McuBaudCode = 9;
    return s;
}

struct ReadCase {
    std::string name;
    ModuleSettings stored;
    std::vector<std::string> options;
    int code;
    std::string says;  // in the error, or empty
};

// Lets gtest show a failing case by its name rather than as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ImplausibleRead : public ::testing::TestWithParam<ReadCase> {};

// A write built on a read with unknown or out-of-range values goes out only when each such field
// is given again or --force covers it; an out-of-range frequency is not covered by --force and
// must be given.
TEST_P(ImplausibleRead, IsWrittenBackOnlyWhenGivenOrForced) {
    const ReadCase& c = GetParam();
    SimModule module(c.stored);
    ASSERT_TRUE(module.Started());
    std::vector<std::string> args{"write", "--port", module.Port()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliResult r = RunTool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // An empty says skips the message check, which the successful cases rely on.
    if (!c.says.empty()) {
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Only refused cases are checked here: they must leave exactly one frame received and the
    // stored block byte for byte as it was.
    if (c.code != kExitOk) {
        EXPECT_EQ(module->ReceivedCount(), kSettingsFrameSize) << "only the Read All went out";
        EXPECT_EQ(module->SettingsBytes(), EncodeSettingsBlock(c.stored));
    }
}

ModuleSettings WithFrequency(double mhz) {
    ModuleSettings s = SettingsOtherThanInitial();
    s.RfFrequency = mhz;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImplausibleRead,
    ::testing::Values(
        ReadCase{"unknown_codes_are_named",
                 Nonsense(),
                 {"--net-id", "5"},
                 kExitDevice,
                 "(spreading factor unknown (0x00), bandwidth unknown (0x00), power unknown "
                 "(0x00), module baud unknown (0x09))"},
        ReadCase{"options_to_give_are_named",
                 Nonsense(),
                 {"--power", "5"},
                 kExitDevice,
                 "give --spreading-factor, --bandwidth, --module-baud, or --force"},
        ReadCase{"every_unknown_field_given",
                 Nonsense(),
                 {"--spreading-factor", "2048", "--bandwidth", "125K", "--power", "5",
                  "--module-baud", "9600"},
                 kExitOk,
                 ""},
        ReadCase{"forced", Nonsense(), {"--net-id", "5", "--force"}, kExitOk, ""},
        ReadCase{"mode_2",
                 [] {
                     // Built inline by a lambda called at once: every field as in
                     // SettingsOtherThanInitial except RfMode.
                     ModuleSettings s = SettingsOtherThanInitial();
                     s.RfMode = 2;
                     return s;
                 }(),
                 {"--power", "5"},
                 kExitDevice,
                 "mode unknown (0x02)"},
        ReadCase{"frequency_below_the_range",
                 WithFrequency(100.0),
                 {"--power", "5"},
                 kExitDevice,
                 "frequency reads 100.00 MHz, outside 140.00 to 990.00 MHz"},
        ReadCase{"frequency_is_not_forced",
                 WithFrequency(0.0),
                 {"--power", "5", "--force"},
                 kExitDevice,
                 "give --frequency"},
        ReadCase{
            "frequency_given_again", WithFrequency(1023.0), {"--frequency", "433"}, kExitOk, ""}),
    [](const auto& info) { return info.param.name; });

// --- frames the module cannot receive: 0D 0A ends them early, AF AF restarts them ---

struct FrameCase {
    std::string name;
    ModuleSettings stored;
    std::vector<std::string> options;
    std::string says;
    std::size_t bytes_sent;  // 0: refused before the port was opened
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class UnsendableSettings : public ::testing::TestWithParam<FrameCase> {};

// The check is that each case is refused with kExitUsage and a message naming a way out, e.g.
// neighbouring values that avoid the clash.
TEST_P(UnsendableSettings, AreRefusedWithExitTwoAndAWayOut) {
    const FrameCase& c = GetParam();
    SimModule module(c.stored);
    ASSERT_TRUE(module.Started());
    std::vector<std::string> write{"write", "--port", module.Port(), "--dry-run"};
    write.insert(write.end(), c.options.begin(), c.options.end());
    const CliResult r = RunTool(write);
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // bytes_sent is 0 when the options alone show the clash, and kSettingsFrameSize when the
    // module's own settings had to be read first.
    EXPECT_EQ(module->ReceivedCount(), c.bytes_sent);
    if (c.bytes_sent == 0) {
        // What is known without the module is refused by encode too.
        std::vector<std::string> encode{"encode", "write-all"};
        encode.insert(encode.end(), c.options.begin(), c.options.end());
        const CliResult e = RunTool(encode);
        EXPECT_EQ(e.code, kExitUsage) << e.out;
        EXPECT_NE(e.err.find(c.says), std::string::npos) << e.err;
    }
}

// With 310 MHz stored in the module, --spreading-factor 1024 alone gives the same clash as the
// case that passes both values on the command line.
ModuleSettings At310() {
    ModuleSettings s = SettingsOtherThanInitial();
    s.RfFrequency = 310.0;
    return s;
}

// 3338 is 13 × 256 + 10, bytes 0D and 0A, and 44975 is 175 × 256 + 175, bytes AF and AF; the
// suggested 3337 and 3339 differ from 3338 only in the low byte.
INSTANTIATE_TEST_SUITE_P(
    Table, UnsendableSettings,
    ::testing::Values(
        FrameCase{"node_id_3338",
                  SettingsOtherThanInitial(),
                  {"--node-id", "3338"},
                  "node id 3338 puts 0D 0A into the Write All frame, which ends the frame early: "
                  "the module could never receive these settings. Try node id 3337 or node id "
                  "3339.",
                  0},
        FrameCase{"node_id_44975",
                  SettingsOtherThanInitial(),
                  {"--node-id", "44975"},
                  "puts AF AF into the Write All frame, which restarts the frame",
                  0},
        FrameCase{"node_low_byte_with_net_id",
                  SettingsOtherThanInitial(),
                  {"--node-id", "13", "--net-id", "10"},
                  "node id 13 with net id 10 puts 0D 0A",
                  0},
        FrameCase{"frequency_702_74",
                  SettingsOtherThanInitial(),
                  {"--frequency", "702.74"},
                  "Try 702.73 MHz or 702.75 MHz.",
                  0},
        FrameCase{"frequency_with_spreading_factor",
                  SettingsOtherThanInitial(),
                  {"--frequency", "310", "--spreading-factor", "1024"},
                  "frequency 310.00 MHz with spreading factor 1024 chips (SF10) puts 0D 0A",
                  0},
        // Only the module's own frequency makes this one: known after the read.
        FrameCase{"with_the_modules_frequency",
                  At310(),
                  {"--spreading-factor", "1024"},
                  "Try 309.99 MHz or 310.01 MHz.",
                  kSettingsFrameSize}),
    [](const auto& info) { return info.param.name; });

// With --node-id 3337 and step 1, port a gets 3337 and port b gets 3338, so the clash belongs to
// b, and it must be found before a, listed first, is opened.
TEST(UnsendableSettings, BatchNodeIdsAreCheckedBeforeAnyPortOpens) {
    SimModule a;
    SimModule b;
    ASSERT_TRUE(a.Started() && b.Started());
    const CliResult r = RunTool({"write", "--port", a.Port(), "--port", b.Port(), "--node-id",
                                 "3337", "--node-id-step", "1"});
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_NE(r.err.find(b.Port() + ": node id 3338"), std::string::npos) << r.err;
    EXPECT_EQ(a->ReceivedCount() + b->ReceivedCount(), 0u);
}

// --- detect pairs each try with its own reply ---

TEST(CliDetect, ALateModuleIsFoundAtItsOwnSetting) {
    // Answers 450 ms late: after the short first pass's tries have ended.
    SimModule module(InitialWindowSettings(), {.delay_ms = 450, .match_line = true});
    ASSERT_TRUE(module.Started());
    // The module answers only at its own line settings (match_line), so a success here means the
    // late reply was paired with the try at 9600 and no parity.
    const CliResult r = RunTool({"detect", "--port", module.Port(), "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    // 9600 baud with no parity are the line settings of InitialWindowSettings.
    EXPECT_EQ(j["baud"], 9600);
    EXPECT_EQ(j["parity"], "none");
}

TEST(CliDetect, AReplyLaterThanItsTryIsNeverTakenForTheNextSetting) {
    // At 115200, 330 ms late, with tries of 200 ms: the reply arrives during a later try,
    // at another setting, where the confirming Read All then finds silence.
    ModuleSettings s = InitialWindowSettings();
    // McuBaudCode 0 sets the module's speed to match the --baud 115200 the tool is told to try.
    s.McuBaudCode = 0;
    SimModule module(s, {.delay_ms = 330, .match_line = true});
    ASSERT_TRUE(module.Started());
    // With --timeout 0.2 each try lasts 200 ms and the reply lags 330 ms, so it lands about 130 ms
    // into a later try; taking it there would be a false match.
    const CliResult r = RunTool(
        {"detect", "--port", module.Port(), "--baud", "115200", "--timeout", "0.2", "--json"});
    // r.out is streamed on failure to show any setting the tool wrongly claimed to have found.
    EXPECT_EQ(r.code, kExitDevice) << r.out;
    EXPECT_NE(r.err.find("no answer at any speed and parity (a reply came after its try had "
                         "ended: try a longer --timeout)"),
              std::string::npos)
        << r.err;
}

// --- what JSON and profiles can never do ---

// A name that is not UTF-8 keeps its bytes as \xHH escapes: JSON stays valid, and the
// name can be told from every other and read back.
TEST(CliJson, PortNamesThatAreNotUtf8AreEscapedReversibly) {
    SimModule module;
    ASSERT_TRUE(module.Started());
    // The link's name carries bytes FF and FE, which are not valid UTF-8, and it points at the
    // module's real port.
    const std::string link = UniqueTempPath("port-\xff\xfe");
    ASSERT_EQ(::symlink(module.Port().c_str(), link.c_str()), 0);
    const CliResult r = RunTool({"write", "--port", link, "--power", "5", "--json"});
    ::unlink(link.c_str());
    // The link was already removed before this first assertion, so an early return cannot leave it
    // on disk.
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j[0]["state"], "verified");
    const std::string port = j[0]["port"];
    // The escape appears as literal backslash text in the JSON string, and UnescapeBytes turns it
    // back into the exact path that was given.
    EXPECT_NE(port.find("port-\\xff\\xfe"), std::string::npos) << port;
    EXPECT_EQ(UnescapeBytes(port), link);
}

}  // namespace
}  // namespace tovra::cli
