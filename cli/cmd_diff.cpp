#include <algorithm>

#include <CLI/CLI.hpp>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/command_options.h"
#include "cli/settings_source.h"
#include "cli/settings_view.h"

namespace tovra::cli {

namespace {

// diff(1)'s exit codes: the same, different, trouble.
constexpr int kSame = 0;
constexpr int kDifferent = 1;
constexpr int kTrouble = 2;

class DiffCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "diff",
            "Compare the settings of two ports, profiles or ledger records (FILE#N); exit 0 "
            "the same, 1 different, 2 trouble");
        // A port is a path too, so file names complete both.
        sub->add_option("A", a_, "Port, profile file, or ledger record FILE#N[:before]")
            ->type_name("SOURCE")
            ->required();
        sub->add_option("B", b_, "Port, profile file, or ledger record FILE#N[:before]")
            ->type_name("SOURCE")
            ->required();
        AddSourceLineOptions(*sub, line_);
        return sub;
    }

    int Run(RunContext& ctx) override {
        line_.ports = {a_};
        checked_ = Check(line_);
        RecordedSettings a;
        RecordedSettings b;
        try {
            a = LoadSettingsSource(a_, checked_, ctx);
            b = LoadSettingsSource(b_, checked_, ctx);
        } catch (const SourceTrouble& e) {
            ctx.console.Error(e.what());
            return kTrouble;
        }
        // Only fields both sides give can differ: a profile leaves the rest as it finds it.
        std::vector<Field> differing;
        for (const Field f : kFields) {
            const bool both = std::count(a.fields.begin(), a.fields.end(), f) > 0 &&
                              std::count(b.fields.begin(), b.fields.end(), f) > 0;
            if (both && !FieldEqual(f, a.settings, b.settings)) {
                differing.push_back(f);
            }
        }
        if (differing.empty()) {
            return kSame;
        }
        ctx.console.Out(Table(differing, a.settings, b.settings));
        return kDifferent;
    }

  private:
    std::string Table(const std::vector<Field>& fields, const ModuleSettings& a,
                      const ModuleSettings& b) const {
        auto pad = [](std::string s, std::size_t w) {
            s.resize(std::max(w, s.size() + 2), ' ');
            return s;
        };
        std::size_t width = a_.size();
        for (const Field f : fields) {
            width = std::max(width, FieldText(f, a).size());
        }
        std::string text = pad("FIELD", 18) + pad(a_, width + 2) + b_ + "\n";
        for (const Field f : fields) {
            text += pad(std::string(FieldName(f)), 18) + pad(FieldText(f, a), width + 2) +
                    FieldText(f, b) + "\n";
        }
        return text;
    }

    std::string a_, b_;
    PortOptions line_;
    CheckedPortOptions checked_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<DiffCommand>();
}

}  // namespace tovra::cli
