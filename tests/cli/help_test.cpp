// What a person sees before anything is sent: suggestions for slips, help that fits the
// terminal and says what each command's exit codes mean, and the progress line's drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <CLI/CLI.hpp>

#include "cli/framework/console.h"
#include "cli/framework/progress_board.h"
#include "cli/framework/suggest.h"
#include "tests/cli/cli_runner.h"

namespace tovra::cli {
namespace {

// Swaps count as a single edit: "raed" is one step from "read", as EditDistance("ab", "ba") == 1
// shows below. "re" returns both names that begin with it, in the listed order. An exact name
// ("--parity") returns only itself. One letter ("x") and unrelated words return nothing.
TEST(Suggest, SlipsFindTheNameMeantAndStrangersFindNothing) {
    const std::vector<std::string> commands{"ports",  "read",    "write", "version",
                                            "detect", "restore", "diff",  "doctor"};
    const std::vector<std::string> options{"--port", "--power", "--parity", "--profile"};
    // known points at one of the two lists above, so each case names the list ClosestNames
    // searches.
    struct Case {
        std::string typed;
        const std::vector<std::string>* known;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             {"reed", &commands, {"read"}},           // one letter wrong
             {"raed", &commands, {"read"}},           // two swapped
             {"rea", &commands, {"read"}},            // cut short
             {"re", &commands, {"read", "restore"}},  // cut shorter: both it begins
             {"versoin", &commands, {"version"}},     // swapped inside
             {"doctr", &commands, {"doctor"}},        // one left out
             {"frobnicate", &commands, {}},           // nothing like it
             {"x", &commands, {}},                    // too short to guess from
             {"--prot", &options, {"--port"}},        // swapped
             {"--pwer", &options, {"--power"}},       // one left out
             {"--parity", &options, {"--parity"}},    // exact
             {"--colour", &options, {}},
         }) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ClosestNames(c.typed, *c.known), c.expected);
    }
    // From empty to "abc" is three insertions. "ab" to "ba" scores 1, not the 2 that two
    // substitutions would give, so an adjacent swap costs one edit.
    EXPECT_EQ(EditDistance("", "abc"), 3u);
    EXPECT_EQ(EditDistance("ab", "ba"), 1u);
    // The text begins with a space so it can follow an error sentence directly, as in the "is not
    // a tovra-rf command. Did you mean 'read'?" message tested below.
    EXPECT_EQ(DidYouMean({"read"}), " Did you mean 'read'?");
    EXPECT_EQ(DidYouMean({"read", "restore"}), " Did you mean one of 'read', 'restore'?");
}

// The help of the tool and of every command and subcommand: `help WORDS`, found as a
// user would, from the "Subcommands:" section of each help, so none can be left out.
std::vector<std::vector<std::string>> EveryHelpTopic() {
    std::vector<std::vector<std::string>> topics;
    // The stack starts with one empty topic, which is plain `help` for the tool itself. Each
    // popped topic is recorded before its help is read, so the result lists parents before their
    // children.
    std::vector<std::vector<std::string>> todo{{}};
    while (!todo.empty()) {
        const std::vector<std::string> topic = todo.back();
        todo.pop_back();
        topics.push_back(topic);
        std::vector<std::string> args{"help"};
        args.insert(args.end(), topic.begin(), topic.end());
        std::istringstream lines(RunTool(args).out);
        std::string line, section;
        while (std::getline(lines, line)) {
            // An unindented line ending in ':' opens a section, and its name without the colon
            // becomes current: "Subcommands:" gives "Subcommands".
            if (!line.empty() && line.back() == ':' && line.front() != ' ') {
                section = line.substr(0, line.size() - 1);
            } else if (section == "Subcommands" && line.size() > 2 && line.rfind("  ", 0) == 0 &&
                       line[2] != ' ') {
                // Only lines indented by exactly two spaces are entries; deeper lines are skipped
                // by the line[2] check. The name runs from column 2 to the next space, so "
                // export  Writes..." gives "export". If no space follows, find returns npos and
                // substr takes the rest of the line.
                std::vector<std::string> sub = topic;
                sub.push_back(line.substr(2, line.find(' ', 2) - 2));
                // The subcommand is queued so its own help is read in turn, which finds nested
                // levels such as encode write-all. The crawl ends when no help lists anything
                // more.
                todo.push_back(sub);
            }
        }
    }
    return topics;
}

TEST(Help, TopicsComeFromTheApplication) {
    const auto topics = EveryHelpTopic();
    // The list includes two-word topics, so it checks that the crawl reaches below the first
    // level.
    for (const std::vector<std::string>& expected : {std::vector<std::string>{"pair"},
                                                    {"link-test"},
                                                    {"airtime"},
                                                    {"regions"},
                                                    {"encode", "write-all"},
                                                    {"ledger", "export"}}) {
        EXPECT_NE(std::find(topics.begin(), topics.end(), expected), topics.end())
            << CLI::detail::join(expected, " ");
    }
}

TEST(Help, EveryHelpFitsTheTerminalAndEndsWithItsExitCodes) {
    // Every topic is checked at a narrow, a common and a wide width.
    for (const int width : {40, 80, 132}) {
        for (const auto& topic : EveryHelpTopic()) {
            std::vector<std::string> args{"help"};
            args.insert(args.end(), topic.begin(), topic.end());
            SCOPED_TRACE(CLI::detail::join(args, " ") + " at " + std::to_string(width));
            const CliResult r = RunToolOn(Terminal{true, true, width}, args);
            // ASSERT returns from the whole test, so the first failing topic stops the checks at
            // every width.
            ASSERT_EQ(r.code, kExitOk) << r.err;
            std::istringstream lines(r.out);
            std::string line;
            while (std::getline(lines, line)) {
                // Each line is measured with size(), so a line must fit within width bytes.
                EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
            }
            EXPECT_EQ(r.out.rfind("Usage: tovra-rf", 0), 0u) << r.out;
            // The exit-code section must begin on its own line and be followed by at least one
            // indented entry.
            EXPECT_NE(r.out.find("\nExit codes:\n  "), std::string::npos) << r.out;

            // --help says the same.
            std::vector<std::string> flag(topic.begin(), topic.end());
            flag.push_back("--help");
            // The --help flag goes after the topic words, and its output must match `help TOPIC`
            // byte for byte at the same width.
            EXPECT_EQ(RunToolOn(Terminal{true, true, width}, flag).out, r.out);
        }
    }
}

TEST(Help, ExitCodesAreEachCommandsOwn) {
    auto help = [](const std::string& command) { return RunTool({"help", command}).out; };
    // Commands that wait on a port can be stopped; the others cannot.
    EXPECT_NE(help("read").find("130, 143, 129"), std::string::npos);
    // Nothing in the ports help may mention 130, not even in another context.
    EXPECT_EQ(help("ports").find("130"), std::string::npos);
    EXPECT_NE(help("diff").find("they differ"), std::string::npos) << help("diff");
    EXPECT_NE(help("doctor").find("a problem was found"), std::string::npos) << help("doctor");
    // Placeholders say what goes there.
    EXPECT_NE(help("diff").find("  A SOURCE  "), std::string::npos) << help("diff");
    EXPECT_NE(help("read").find("Usage: tovra-rf read --port PORT [OPTIONS]"), std::string::npos);
}

TEST(Help, AskingAboutWhatIsNotThereSuggestsWhatIs) {
    const CliResult r = RunTool({"help", "reed"});
    // An unknown help topic is a usage error. The suggestion comes from the same ClosestNames and
    // DidYouMean pair as above.
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err,
              "tovra-rf: 'reed' is not a tovra-rf command. Did you mean 'read'?\n"
              "Run 'tovra-rf help' for the list of commands.\n");
    // For a nested topic, suggestions come from encode's own subcommands, so "reed-all" finds
    // "read-all".
    const CliResult nested = RunTool({"help", "encode", "reed-all"});
    EXPECT_NE(nested.err.find("'reed-all' is not a command of encode. Did you mean 'read-all'?"),
              std::string::npos)
        << nested.err;
    // Without a command: one sentence, and where to look.
    EXPECT_EQ(RunTool({}).err,
              "tovra-rf: no command given. Run 'tovra-rf help' for the list of commands.\n");
}

// The progress line at the foot of a terminal: text written meanwhile goes above it.
TEST(StatusLine, OtherTextGoesAboveItAndItIsDrawnAgainBelow) {
    std::ostringstream out, err;
    {
        Console console(out, err);
        // With no status line enabled this writes nothing: err starts with the later "trying
        // 9600".
        console.Status("never drawn: no terminal");
        console.EnableStatusLine(12);
        console.Status("trying 9600");
        console.Status("trying 9600");  // unchanged: not drawn again
        console.Out("result\n");
        // Width 12 draws "a line l...", which is 11 columns, so the console fits text to one fewer
        // than the width it was given.
        console.Status("a line longer than the terminal");
        console.Err("note\n");
    }  // the console's end takes the line away
    // All status drawing goes to err; stdout gets only the text passed to Out.
    EXPECT_EQ(out.str(), "result\n");
    // The trace is: draw "trying 9600"; the repeat draws nothing; Out clears the line, writes
    // "result" to out, and redraws. The long status clears and draws the fitted text. Err clears,
    // writes "note", and redraws. The destructor clears once more.
    EXPECT_EQ(err.str(),
              "trying 9600"
              "\r\x1b[K"
              "trying 9600"
              "\r\x1b[K"
              "a line l..."
              "\r\x1b[K"
              "note\n"
              "a line l..."
              "\r\x1b[K");
}

TEST(StatusLine, FittingKeepsCharactersWhole) {
    EXPECT_EQ(FitToColumns("short", 10), "short");
    // "ports/si" is 8 columns and the two-byte é is one more, making 9; adding "..." gives 12. The
    // é is kept whole rather than cut between its bytes.
    EXPECT_EQ(FitToColumns("ports/si\xC3\xA9m-long-name", 12), "ports/si\xC3\xA9...");
    // When only three columns are available, the ellipsis alone fills them.
    EXPECT_EQ(FitToColumns("abcdef", 3), "...");
}

TEST(ProgressBoard, SaysHowFarTheRunIsAndWhatEachBusyPortDoes) {
    std::ostringstream out, err;
    Console console(out, err);
    // 200 columns is wide enough that no board text here is shortened when drawn.
    console.EnableStatusLine(200);
    {
        ProgressBoard board(console, "provision", 0, "waiting for adapters");
        EXPECT_EQ(board.Text(), "provision: 0 ok; waiting for adapters");
        // A filesystem port path is shown by its last component ("unit1"), while the rfc2217 URL
        // below is shown whole.
        board.Step("/run/user/1001/tovra-rf/ports/unit1", "reading");
        board.Step("rfc2217://gw:7001", "writing node id 101");
        board.Step("/run/user/1001/tovra-rf/ports/unit1", "verifying");  // latest first
        EXPECT_EQ(board.Text(),
                  "provision: 0 ok; unit1: verifying; rfc2217://gw:7001: writing node id 101");
        // Done removes the port from the busy list and adds it to the ok or failed count. With no
        // port busy, the idle text returns.
        board.Done("/run/user/1001/tovra-rf/ports/unit1", true);
        board.Done("rfc2217://gw:7001", false);
        EXPECT_EQ(board.Text(), "provision: 1 ok, 1 failed; waiting for adapters");
    }
    // 51 is the 47 characters of the text plus "\r" (1) and "\x1b[K" (3). Finding the text at size
    // minus 51 proves it was the last thing written before the final clear.
    EXPECT_EQ(err.str().rfind("provision: 1 ok, 1 failed; waiting for adapters\r\x1b[K"),
              err.str().size() - 51)
        << "the last state drawn, then taken away";
    EXPECT_EQ(out.str(), "");
    // A nonzero port count puts ", 3 ports" in the header. With no idle text given, nothing
    // follows the counts.
    ProgressBoard batch(console, "write", 3);
    EXPECT_EQ(batch.Text(), "write, 3 ports: 0 ok");
}

}  // namespace
}  // namespace tovra::cli
