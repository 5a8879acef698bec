#include "cli/framework/cli.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/framework/command.h"
#include "cli/framework/command_help.h"
#include "cli/framework/console.h"
#include "cli/framework/help_format.h"
#include "cli/framework/usage_error.h"
#include "cli/framework/usage_messages.h"
#include "fleet/stop_source.h"
#include "ledger/ledger_stop.h"

#ifndef TOVRA_VERSION
#error "TOVRA_VERSION must be defined by the build"
#endif

namespace tovra::cli {

namespace {

std::vector<std::unique_ptr<Command>> AllCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakePortsCommand());
    commands.push_back(MakeReadCommand());
    commands.push_back(MakeWriteCommand());
    commands.push_back(MakeVersionCommand());
    commands.push_back(MakeDetectCommand());
    commands.push_back(MakeEncodeCommand());
    commands.push_back(MakeDecodeCommand());
    commands.push_back(MakeSimulateCommand());
    commands.push_back(MakeProvisionCommand());
    commands.push_back(MakeRestoreCommand());
    commands.push_back(MakeDiffCommand());
    commands.push_back(MakePairCommand());
    commands.push_back(MakeLinkTestCommand());
    commands.push_back(MakeSiteTestCommand());
    commands.push_back(MakeLedgerCommand());
    commands.push_back(MakeDoctorCommand());
    commands.push_back(MakeAirtimeCommand());
    commands.push_back(MakeRegionsCommand());
    commands.push_back(MakePlanCommand());
    commands.push_back(MakeAuditCommand());
    commands.push_back(MakeCompletionCommand());
    return commands;
}

// Each command's help ends with its own exit codes; a nested command's are its parent's.
void SetExitCodeFooters(CLI::App& app, const std::string& codes_of) {
    for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
        const std::string name = codes_of.empty() ? sub->get_name() : codes_of;
        sub->footer(ExitCodesFooter(name));
        SetExitCodeFooters(*sub, name);
    }
}

// --json among the arguments, before any "--".
bool JsonAsked(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") {
            return false;
        }
        if (arg == "--json") {
            return true;
        }
    }
    return false;
}

int Run(const std::vector<std::string>& args, CliIo io) {
    Console console(io.out, io.err);
    if (io.terminal.err) {
        console.EnableStatusLine(io.terminal.width);
    }
    CLI::App app("Configure a LoRa radio modem module on a serial port", "tovra-rf");
    // Set before the subcommands are added, which copy them.
    app.formatter(std::make_shared<HelpFormatter>(static_cast<std::size_t>(io.terminal.width)));
    // "/path" is a file, never a Windows-style "/option"; the same on every platform.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("tovra-rf ") + TOVRA_VERSION,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(0, 1);
    app.footer(ExitCodesFooter(""));

    CLI::App* help = app.add_subcommand("help", "Print the help of tovra-rf or of a command");
    std::vector<std::string> help_topic;
    help->add_option("COMMAND", help_topic, "The command (and its subcommand) to explain")
        ->type_name("COMMAND");

    const std::vector<std::unique_ptr<Command>> commands = AllCommands();
    std::vector<CLI::App*> subcommands;
    for (const auto& command : commands) {
        subcommands.push_back(command->Register(app));
    }
    SetExitCodeFooters(app, "");

    // With --json, a failure is JSON too: the command's own failure form.
    auto json_failure = [&](const CLI::App* sub, const std::string& error) {
        while (sub != nullptr && sub->get_parent() != &app) {
            sub = sub->get_parent();  // a nested command: encode write-all is encode's
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (subcommands[i] == sub && JsonAsked(args)) {
                console.Out(commands[i]->JsonFailure(error));
            }
        }
    };

    try {
        // CLI11 takes the arguments last first.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help or --version
            app.exit(e, io.out, io.err);
            return kExitOk;
        }
        const UsageProblem problem = DescribeParseError(app, e);
        json_failure(problem.command, problem.message);
        console.Error(problem.message + "\n" + problem.hint);
        return kExitUsage;
    }

    if (help->parsed()) {
        const HelpTopic topic = FindHelpTopic(app, help_topic);
        if (!topic.app) {
            console.Error(topic.error);
            return kExitUsage;
        }
        console.Out(topic.app->get_formatter()->make_help(topic.app, topic.name,
                                                          CLI::AppFormatMode::Normal));
        return kExitOk;
    }

    const StopSource never;
    const StopSource& stop = io.stop != nullptr ? *io.stop : never;
    RunContext ctx{io.in, console, io.before_verify, stop};
    // The ledger's waits (a database, another station's lock) end on the same stop.
    const LedgerStopScope ledger_stop([&stop] { return stop.Requested(); },
                                      LedgerStopScope::Reach::Process);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (!subcommands[i]->parsed()) {
            continue;
        }
        try {
            const int code = commands[i]->Run(ctx);
            // A stopped run says so in its exit code, whatever it got done first.
            return stop.Signal() > 0 ? kExitSignalBase + stop.Signal() : code;
        } catch (const UsageError& e) {
            json_failure(subcommands[i], e.what());
            console.Error(e.what());
            // A ledger that could not be opened because the run was stopped: a stop.
            return stop.Signal() > 0 ? kExitSignalBase + stop.Signal() : kExitUsage;
        }
    }
    console.Error(std::string("no command given. ") + kListCommandsHint);
    return kExitUsage;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, CliIo io) {
    try {
        return Run(args, io);
    } catch (const std::exception& e) {
        io.err << "tovra-rf: internal error: " << e.what() << std::endl;
    } catch (...) {
        io.err << "tovra-rf: internal error" << std::endl;
    }
    return kExitDevice;
}

int RunCli(int argc, char** argv, std::istream& in, std::ostream& out, std::ostream& err,
           const StopSource* stop, const Terminal& terminal) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    }
    return RunCli(args, CliIo{in, out, err, {}, stop, terminal});
}

}  // namespace tovra::cli
