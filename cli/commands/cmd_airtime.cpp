#include <cctype>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/commands/airtime_report.h"
#include "cli/commands/command_options.h"
#include "cli/commands/json_output.h"
#include "cli/commands/link_options.h"
#include "cli/commands/region_option.h"
#include "cli/commands/settings_view.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/usage_error.h"
#include "fleet/module_read.h"
#include "protocol/units.h"
#include "radio/region_check.h"
#include "settings/profile.h"
#include "settings/values.h"

namespace tovra::cli {

namespace {

unsigned ParseCodingRate(const std::string& text) {
    for (unsigned n = 5; n <= 8; ++n) {
        if (text == "4/" + std::to_string(n)) {
            return n;
        }
    }
    throw UsageError("--coding-rate: must be one of 4/5, 4/6, 4/7, 4/8 (got \"" +
                     text.substr(0, 64) + "\")");
}

radio::LowDataRate ParseLowDataRate(const std::string& text) {
    std::string word = text;
    for (char& c : word) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word == "auto") {
        return radio::LowDataRate::Auto;
    }
    if (word == "on") {
        return radio::LowDataRate::On;
    }
    if (word == "off") {
        return radio::LowDataRate::Off;
    }
    throw UsageError("--low-data-rate: must be auto, on or off (got \"" + text.substr(0, 64) +
                     "\")");
}

class AirtimeCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "airtime",
            "Time on air, bit rate, sensitivity and the region's limits for the given settings "
            "or a module's; with --tx-power-dbm the power check and the link budget");
        ports_.Add(*sub, false);
        sub->get_option("--port")->required(false)->description(
            "Read All from this port for the settings (flags given still win)");
        settings_.Add(*sub, {Field::Frequency, Field::SpreadingFactor, Field::Bandwidth},
                      "JSON file with the keys of read --json, for the settings");
        sub->add_option("--payload", payload_texts_,
                        "Message size in bytes, 0 to 255; repeat for more rows (default 16 and 64)")
            ->type_name("BYTES")
            ->expected(1)
            ->take_all();
        coding_rate_ = sub->add_option("--coding-rate", coding_rate_text_,
                                       "4/5, 4/6, 4/7 or 4/8 (default 4/5)")
                           ->type_name("RATE");
        preamble_ = sub->add_option("--preamble", preamble_text_,
                                    "Preamble symbols, 6 to 65535 (default 8)")
                        ->type_name("SYMBOLS");
        sub->add_flag("--no-crc", no_crc_, "Packets without CRC (default: with)");
        sub->add_flag("--implicit-header", implicit_header_,
                      "Packets without header (default: explicit header)");
        low_data_rate_ = sub->add_option("--low-data-rate", low_data_rate_text_,
                                         "Low-data-rate optimisation: auto (on from 16 ms "
                                         "symbols), on or off (default auto)")
                             ->type_name("WHEN");
        region_.Add(*sub);
        link_.Add(*sub);
        return sub;
    }

    int Run(RunContext& ctx) override {
        const CheckedPortOptions port = Check(ports_);
        AirtimePlan plan;
        plan.region = region_.Resolve();
        plan.link = link_.Resolve();
        for (const std::string& text : payload_texts_) {
            plan.payloads.push_back(
                static_cast<unsigned>(ParseInteger(text, 0, radio::kMaxPayloadBytes, "--payload")));
        }
        if (plan.payloads.empty()) {
            plan.payloads.assign(radio::kDefaultPayloads.begin(), radio::kDefaultPayloads.end());
        }
        plan.given.coding_rate = coding_rate_->count() > 0;
        if (plan.given.coding_rate) {
            plan.options.coding_rate = ParseCodingRate(coding_rate_text_);
        }
        plan.given.preamble = preamble_->count() > 0;
        if (plan.given.preamble) {
            plan.options.preamble_symbols =
                static_cast<unsigned>(ParseInteger(preamble_text_, 6, 65535, "--preamble"));
        }
        plan.given.crc = no_crc_;
        plan.options.crc = !no_crc_;
        plan.given.header = implicit_header_;
        plan.options.explicit_header = !implicit_header_;
        plan.given.low_data_rate = low_data_rate_->count() > 0;
        if (plan.given.low_data_rate) {
            plan.options.low_data_rate = ParseLowDataRate(low_data_rate_text_);
        }

        // The settings: the module's, then the profile's, then the flags'.
        const SettingsChange change = Check(settings_);
        if (const std::string& typed = settings_.texts[static_cast<std::size_t>(Field::Frequency)];
            !typed.empty() && change.frequency) {
            if (const auto note = FrequencyRoundingNote(typed, *change.frequency)) {
                ctx.console.Error(*note);
            }
        }
        if (port.ports.empty() && !(change.factor && change.bandwidth)) {
            throw UsageError(
                "airtime: needs the spreading factor and the bandwidth: give --spreading-factor "
                "and --bandwidth, a --profile with them, or --port to read a module's");
        }

        std::optional<ModuleSettings> read;
        if (!port.ports.empty()) {
            plan.port = port.ports.front();
            const ModuleRead module = ReadModule(
                port.ports.front(), {port.line, port.timeout, port.trace}, ctx.console, ctx.stop);
            if (!module.settings) {
                return Fail(ctx, plan, port.json, module.error, module.hint);
            }
            read = module.settings;
        }
        plan.frequency_mhz = change.frequency;
        if (!plan.frequency_mhz && read) {
            plan.frequency_mhz = RoundToHundredths(read->RfFrequency);
        }
        plan.factor_code = change.factor ? *change.factor : read->RfFactor;
        plan.bandwidth_code = change.bandwidth ? *change.bandwidth : read->RfBw;
        for (const auto& [known, field] :
             {std::pair{KnownFactor(plan.factor_code), Field::SpreadingFactor},
              std::pair{KnownBandwidth(plan.bandwidth_code), Field::Bandwidth}}) {
            if (!known) {
                return Fail(ctx, plan, port.json,
                            "the module's " + std::string(FieldName(field)) + " reads " +
                                FieldText(field, *read) + "; give " +
                                std::string(FieldOption(field)) + " to plan with one");
            }
        }

        const std::vector<std::string> warnings = AirtimeWarnings(plan);
        PrintWarnings(ctx.console, warnings);
        ctx.console.Out(port.json ? JsonDocument(AirtimeJson(plan)) : AirtimeText(plan));
        return kExitOk;
    }

    std::string JsonFailure(const std::string& error) const override {
        return JsonDocument(AirtimeFailureJson(std::nullopt, error));
    }

  private:
    static int Fail(RunContext& ctx, const AirtimePlan& plan, bool json, const std::string& error,
                    const std::string& hint = {}) {
        ctx.console.Error(error);
        ctx.console.Err(hint);
        if (json) {
            ctx.console.Out(JsonDocument(AirtimeFailureJson(plan.port, error)));
        }
        return kExitDevice;
    }

    PortOptions ports_;
    RegionOption region_;
    LinkOptions link_;
    SettingsOptions settings_;
    std::string coding_rate_text_, preamble_text_, low_data_rate_text_;
    CLI::Option* coding_rate_ = nullptr;
    CLI::Option* preamble_ = nullptr;
    CLI::Option* low_data_rate_ = nullptr;
    std::vector<std::string> payload_texts_;
    bool no_crc_ = false;
    bool implicit_header_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeAirtimeCommand() {
    return std::make_unique<AirtimeCommand>();
}

}  // namespace tovra::cli
