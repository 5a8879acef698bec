#include <CLI/CLI.hpp>

#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/completion_tree.h"
#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"

namespace tovra::cli {

namespace {

// Writes the shell completion script from the tool's own option tree, so that every
// subcommand and option the tool has is completed, and nothing it does not have.
class CompletionScriptCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        tool_ = &app;
        CLI::App* sub =
            app.add_subcommand("completion", "Print the completion script for bash, zsh or fish");
        sub->add_option("shell", shell_, "bash, zsh or fish")->type_name("SHELL")->required();
        return sub;
    }

    int Run(RunContext& ctx) override {
        if (shell_ != "bash" && shell_ != "zsh" && shell_ != "fish") {
            throw UsageError(
                "completion: there are scripts for bash, zsh and fish; none for " +
                Printable(shell_) +
                (shell_ == "powershell" || shell_ == "pwsh" || shell_ == "cmd"
                     ? " (on Windows, tovra-rf completes nothing; its help lists every option: "
                       "tovra-rf help COMMAND)"
                     : ""));
        }
        const std::vector<CompletionCommand> tree = CompletionTree(*tool_);
        if (shell_ == "bash") {
            ctx.console.Out(BashCompletion(tree));
        } else if (shell_ == "zsh") {
            ctx.console.Out(ZshCompletion(tree));
        } else {
            ctx.console.Out(FishCompletion(tree));
        }
        return kExitOk;
    }

  private:
    const CLI::App* tool_ = nullptr;
    std::string shell_;
};

}  // namespace

std::unique_ptr<Command> MakeCompletionCommand() {
    return std::make_unique<CompletionScriptCommand>();
}

}  // namespace tovra::cli
