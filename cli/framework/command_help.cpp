#include "cli/framework/command_help.h"

#include <map>
#include <vector>

namespace tovra::cli {

namespace {

using Codes = std::vector<std::pair<std::string, std::string>>;

const std::string kSignals = "130, 143, 129";
const std::string kStopped =
    "stopped by Ctrl+C, SIGTERM or SIGHUP; ports closed, what was done printed";
const std::string kUsage = "bad usage or a bad value; nothing was sent to a module";

// Commands that talk to one module share these.
Codes ModuleCodes(const std::string& ok) {
    return {{"0", ok},
            {"1", "a port or device failure: cannot open, no reply, checksum failure, port lost"},
            {"2", kUsage},
            {kSignals, kStopped}};
}

const std::map<std::string, Codes>& Table() {
    static const std::map<std::string, Codes> table{
        {"",
         {{"0", "success"},
          {"1",
           "a port or device failure (cannot open, no reply, checksum failure, "
           "verify mismatch, port lost)"},
          {"2", kUsage},
          {kSignals, kStopped}}},
        {"help", {{"0", "the help was printed"}, {"2", "no such command"}}},
        {"ports", {{"0", "the ports were listed, none found included"}, {"2", kUsage}}},
        {"read", ModuleCodes("the settings were read and printed")},
        {"version",
         {{"0", "the version selector was read, or set and confirmed"},
          {"1",
           "a port or device failure, or the module answered another version "
           "than the one set"},
          {"2", kUsage},
          {kSignals, kStopped}}},
        {"detect",
         {{"0", "a speed and parity answered"},
          {"1", "no answer at any speed and parity, or a port failure"},
          {"2", kUsage + " (a raw TCP port has nothing to try)"},
          {kSignals, kStopped}}},
        {"write",
         {{"0",
           "every module was written and read back the same (or, with --dry-run, "
           "read)"},
          {"1",
           "a module failed (cannot open, no reply, verify mismatch, port lost, "
           "settings read that make no sense to write back), or its record could "
           "not be kept in the ledger"},
          {"2",
           "bad usage, a bad value, settings the module could not receive, or a "
           "ledger that cannot be opened: nothing was written"},
          {kSignals, kStopped}}},
        {"encode", {{"0", "the frame was printed"}, {"2", kUsage}}},
        {"decode",
         {{"0", "the input was read to its end"},
          {"2",
           "bad usage, or input that is not hex (the frames before it are "
           "printed)"}}},
        {"simulate",
         {{"1", "a simulated module could not start, or the site of --plan cannot be planned"},
          {"2", kUsage},
          {kSignals, "stopped by Ctrl+C, SIGTERM or SIGHUP: its usual end"}}},
        {"provision",
         {{"1", "adapters being plugged in cannot be noticed here"},
          {"2", kUsage +
                    ", a ledger that cannot be opened, or with --plan: a plan that cannot be used, "
                    "a group not in it, or one whose node ids were all given"},
          {kSignals,
           "stopped by Ctrl+C, SIGTERM or SIGHUP: its usual end, after "
           "the summary"}}},
        {"restore",
         {{"0", "the settings were written back and read back the same"},
          {"1",
           "a port or device failure, or the ledger holds no write of the "
           "module to undo"},
          {"2",
           "bad usage or a bad value, a record of another module without "
           "--onto-another-module, or a last write whose settings from before cannot be "
           "read; nothing was sent to a module"},
          {kSignals, kStopped}}},
        {"diff",
         {{"0", "the two sides are the same"},
          {"1", "they differ"},
          {"2", "trouble: bad usage, a port that cannot be read, a record not found"},
          {kSignals, kStopped}}},
        {"pair",
         {{"0",
           "the modules can hear each other (with --fix: they do now, or would after a dry run)"},
          {"1",
           "they cannot: a frequency, spreading factor, bandwidth or net id differs, or a "
           "write of --fix failed"},
          {"2",
           "trouble: bad usage, a source that cannot be read (the message says which), a "
           "ledger that cannot be opened"},
          {kSignals, kStopped}}},
        {"audit",
         {{"0", "every module is as planned"},
          {"1", "a module drifted from the plan, or is in no group of it"},
          {"2",
           "trouble: bad usage, a plan file that cannot be read or planned, a port that "
           "cannot be read (the message says which); nothing is ever written"},
          {kSignals, kStopped}}},
        {"link-test",
         {{"0", "the loss was at most --max-loss"},
          {"1",
           "more was lost, nothing arrived, a port failed, or the modules cannot hear each "
           "other (nothing was sent)"},
          {"2", kUsage},
          {kSignals, "stopped by Ctrl+C, SIGTERM or SIGHUP; the summary so far was printed"}}},
        {"site-test",
         {{"0", "every group lost at most what the plan predicts allows, and heard no other group"},
          {"1",
           "a group lost more, a message crossed between groups, the site cannot be planned, "
           "or a port failed"},
          {"2", kUsage + ", or a plan file with errors (the message names its line)"},
          {kSignals, kStopped}}},
        {"doctor",
         {{"0", "nothing keeps a port from working"},
          {"1", "a problem was found (each is listed with its fix)"},
          {"2", kUsage}}},
        {"completion", {{"0", "the script was printed"}, {"2", kUsage}}},
        {"airtime",
         {{"0", "the figures were printed; warnings about the region's rules included"},
          {"1",
           "the module on --port could not be read, or reads a spreading factor or "
           "bandwidth outside its known codes that no option replaces"},
          {"2", kUsage + ", or a region that is not known"},
          {kSignals, kStopped}}},
        {"regions", {{"0", "the regions were listed"}, {"2", kUsage}}},
        {"plan",
         {{"0", "the site was planned (warnings included), or --schema printed"},
          {"1",
           "a group cannot be planned: the message names it and the rule (link budget, "
           "per-transmission limit, duty cycle, no channel left, no net id or node id left)"},
          {"2", kUsage + ", a site file that cannot be read or has an error (its line and "
                         "column named), or a --profiles directory that cannot be written"}}},
        {"ledger",
         {{"0", "the records were exported, or imported (those there already left as they are)"},
          {"1",
           "the ledger could not be read or written part way, or import passed over lines "
           "that are no ledger records"},
          {"2", kUsage + ", or a ledger that cannot be opened (import: one that is no database)"},
          {kSignals,
           "stopped by Ctrl+C, SIGTERM or SIGHUP between two records; what was "
           "loaded stays, and is counted"}}},
    };
    return table;
}

}  // namespace

std::string ExitCodesFooter(const std::string& command) {
    const auto& table = Table();
    const auto found = table.find(command);
    const Codes& codes = found != table.end() ? found->second : table.at("");
    std::string footer = "Exit codes:\n";
    for (const auto& [code, meaning] : codes) {
        footer += code + "\t" + meaning + "\n";
    }
    if (command.empty()) {
        footer +=
            "diff, pair, link-test and doctor exit otherwise: see 'tovra-rf help diff'.\n"
            "Run 'tovra-rf help COMMAND' for a command's options and exit codes.\n";
    }
    return footer;
}

}  // namespace tovra::cli
