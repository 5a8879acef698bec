#include <CLI/CLI.hpp>

#include "audit/site_audit.h"
#include "cli/commands/audit_report.h"
#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/site_plan_file.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"

namespace tovra::cli {

namespace {

class AuditCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "audit",
            "Read modules and tell, by a site plan, which group each belongs to and what "
            "drifted from the plan; writes nothing");
        sub->add_option("--plan", plan_, "The site plan (YAML), as tovra-rf plan takes it")
            ->type_name("SITE.yaml")
            ->required();
        sub->add_option("PORT", positional_, "The modules' ports; one or more")
            ->type_name("PORT")
            ->expected(0, 255);
        sub->add_option("--port", line_.ports, "A port; repeat (instead of PORT arguments)")
            ->type_name("PORT")
            ->take_all();
        line_.AddLine(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        if (!positional_.empty() && !line_.ports.empty()) {
            throw UsageError(
                "audit: give the modules either as arguments or each with --port, not both");
        }
        if (line_.ports.empty()) {
            line_.ports = positional_;
        }
        if (line_.ports.empty()) {
            throw UsageError(
                "audit: needs the ports of the modules to audit, as arguments (audit --plan "
                "SITE.yaml PORT...) or each with --port");
        }
        const CheckedPortOptions line = Check(line_);
        // The plan before any port: a plan that cannot be used reads no module.
        const site::Plan plan = PlanOfFile(plan_);
        const SourceReading reading{{line.line, line.timeout, line.trace}, ctx.console, ctx.stop};
        const std::vector<audit::ModuleAudit> modules =
            audit::AuditPorts(plan.groups, line.ports, reading);
        for (const audit::ModuleAudit& m : modules) {
            if (m.standing == audit::Standing::Unreadable) {
                ctx.console.Error(Printable(m.error));
            }
        }
        ctx.console.Out(line.json
                            ? JsonDocument(AuditJson(plan_, plan.region, plan.groups, modules))
                            : AuditText(plan_, plan.groups, modules));
        return AuditExitCode(modules);
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(AuditFailureJson(error, plan_));
    }

  private:
    std::string plan_;
    std::vector<std::string> positional_;
    PortOptions line_;
};

}  // namespace

std::unique_ptr<Command> MakeAuditCommand() {
    return std::make_unique<AuditCommand>();
}

}  // namespace tovra::cli
