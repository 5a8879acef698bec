#include <algorithm>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "settings/byte_text.h"
#include "settings/json_text.h"
#include "sources/settings_source.h"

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
            "Compare the settings of two ports, profiles or ledger records (LEDGER#N); exit 0 "
            "the same, 1 different, 2 trouble");
        // A port is a path too, so file names complete both.
        sub->add_option("A", a_,
                        "Port, profile file, or ledger record LEDGER#N[:before] (a file or a "
                        "database; #N: of --ledger)")
            ->type_name("SOURCE")
            ->required();
        sub->add_option("B", b_, "Port, profile file, or ledger record LEDGER#N[:before]")
            ->type_name("SOURCE")
            ->required();
        ledger_.Add(*sub, false);
        line_.AddLine(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        line_.ports = {a_};
        checked_ = Check(line_);
        RecordedSettings a;
        RecordedSettings b;
        const SourceReading reading{
            {checked_.line, checked_.timeout, checked_.trace}, ctx.console, ctx.stop};
        const WarningSink warn = [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); };
        try {
            a = LoadSettingsSource(a_, reading, ledger_.Choice(), warn);
            b = LoadSettingsSource(b_, reading, ledger_.Choice(), warn);
        } catch (const SourceTrouble& e) {
            return Fail(ctx, e.what(), e.Hint());
        } catch (const InputError& e) {
            if (!checked_.json) {
                throw;
            }
            return Fail(ctx, e.what());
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
        if (checked_.json) {
            nlohmann::ordered_json j = FailureJson(JsonKeys(), "");
            j["same"] = differing.empty();
            j["differences"] = nlohmann::ordered_json::array();
            for (const Field f : differing) {
                j["differences"].push_back({{"field", FieldKey(f)},
                                            {"a", FieldJson(f, a.settings)},
                                            {"b", FieldJson(f, b.settings)}});
            }
            j["changes"] = ChangesJson(differing, a.settings, b.settings);
            j["error"] = nullptr;
            ctx.console.Out(JsonDocument(Named(j)));
        } else if (!differing.empty()) {
            ctx.console.Out(Table(differing, a.settings, b.settings));
        }
        return differing.empty() ? kSame : kDifferent;
    }

  private:
    // --json: which two were compared, whether they are the same, each field that differs
    // with both values (as a list, and as the change from A to B that write prints); on
    // trouble the same keys, null, and the error.
    static std::vector<std::string> JsonKeys() {
        return {"a", "b", "same", "differences", "changes"};
    }
    nlohmann::ordered_json Named(nlohmann::ordered_json j) const {
        j["a"] = OrNull(RedactedLedgerName(a_));
        j["b"] = OrNull(RedactedLedgerName(b_));
        return j;
    }

  public:
    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(Named(FailureJson(JsonKeys(), error)));
    }

  private:
    int Fail(RunContext& ctx, const std::string& error, const std::string& hint = {}) const {
        if (checked_.json) {
            ctx.console.Out(JsonFailure(error));
        }
        ctx.console.Error(Printable(error));
        ctx.console.Err(hint);
        return kTrouble;
    }

    std::string Table(const std::vector<Field>& fields, const ModuleSettings& a,
                      const ModuleSettings& b) const {
        auto pad = [](std::string s, std::size_t w) {
            s.resize(std::max(w, s.size() + 2), ' ');
            return s;
        };
        const std::string a_name = Printable(RedactedLedgerName(a_));
        std::size_t width = a_name.size();
        for (const Field f : fields) {
            width = std::max(width, FieldText(f, a).size());
        }
        std::string text =
            pad("FIELD", 18) + pad(a_name, width + 2) + Printable(RedactedLedgerName(b_)) + "\n";
        for (const Field f : fields) {
            text += pad(std::string(FieldName(f)), 18) + pad(FieldText(f, a), width + 2) +
                    FieldText(f, b) + "\n";
        }
        return text;
    }

    std::string a_, b_;
    PortOptions line_;
    LedgerOptions ledger_;
    CheckedPortOptions checked_;
};

}  // namespace

std::unique_ptr<Command> MakeDiffCommand() {
    return std::make_unique<DiffCommand>();
}

}  // namespace tovra::cli
