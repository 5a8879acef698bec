#include <algorithm>
#include <optional>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/commands/json_output.h"
#include "cli/commands/ledger_options.h"
#include "cli/framework/cli.h"
#include "cli/framework/command.h"
#include "cli/framework/text_table.h"
#include "cli/framework/usage_error.h"
#include "ledger/ledger_name.h"
#include "ledger/record_ref.h"
#include "ledger/write_history.h"
#include "protocol/settings_field.h"
#include "serial/port_identity.h"
#include "serial/port_list.h"
#include "settings/byte_text.h"
#include "settings/iso_time.h"
#include "settings/json_text.h"
#include "settings/settings_fields.h"

namespace tovra::cli {

namespace {

// The fields a write changed: those both its before and after records hold, and that differ.
std::vector<Field> ChangedFields(const WriteSummary& w) {
    std::vector<Field> changed;
    if (!w.before || !w.after) {
        return changed;
    }
    const auto& bf = w.before->fields;
    const auto& af = w.after->fields;
    for (const Field f : kFields) {
        if (std::find(bf.begin(), bf.end(), f) != bf.end() &&
            std::find(af.begin(), af.end(), f) != af.end() &&
            !FieldEqual(f, w.before->settings, w.after->settings)) {
            changed.push_back(f);
        }
    }
    return changed;
}

// What a write changed, field by field, as text: "power 3 dBm -> 5 dBm, node id 7 -> 8".
std::string ChangedText(const WriteSummary& w) {
    std::string text;
    for (const Field f : ChangedFields(w)) {
        text += (text.empty() ? "" : ", ") + std::string(FieldName(f)) + " " +
                FieldText(f, w.before->settings) + " -> " + FieldText(f, w.after->settings);
    }
    return text;
}

nlohmann::ordered_json ChangesJson(const WriteSummary& w) {
    if (!w.before || !w.after) {
        return nullptr;
    }
    return tovra::ChangesJson(ChangedFields(w), w.before->settings, w.after->settings);
}

std::string CommandText(const WriteSummary& w) {
    // The window records its Write All as a write of its own tool.
    return w.tool.rfind("tovra-rf-tool", 0) == 0 ? w.command + " (window)" : w.command;
}

// A field's value in one record's settings, or "" where the record does not give it.
std::string Cell(const std::optional<RecordedSettings>& s, Field f) {
    if (!s || std::find(s->fields.begin(), s->fields.end(), f) == s->fields.end()) {
        return "";
    }
    return FieldText(f, s->settings);
}

nlohmann::ordered_json CellJson(const std::optional<RecordedSettings>& s, Field f) {
    if (!s || std::find(s->fields.begin(), s->fields.end(), f) == s->fields.end()) {
        return nullptr;
    }
    return FieldJson(f, s->settings);
}

// --since: an ISO date and time with its offset, or a date alone (its midnight, UTC).
Instant ParseSince(const std::string& text) {
    auto instant = ParseInstant(text);
    if (!instant && text.size() == 10) {
        instant = ParseInstant(text + "T00:00Z");
    }
    if (!instant) {
        throw UsageError(
            "--since: must be a date (2025-03-01) or a date and time with its offset "
            "(2025-03-01T10:04:05Z, 2025-03-01T12:04:05+02:00) (got \"" +
            Printable(text.substr(0, 64)) + "\")");
    }
    return *instant;
}

// Shows a ledger to people (list: one line per write; show: one write's records and
// settings) and moves records between the two kinds of ledger: export prints any ledger's records
// as JSON Lines (the file's format); import loads a file's records into a database once, so that a
// station that started alone can join the fleet.
class LedgerCommand : public Command {
  public:
    CLI::App* Register(CLI::App& app) override {
        CLI::App* sub = app.add_subcommand(
            "ledger",
            "List a ledger's writes, show one, export its records as JSON Lines, or import a "
            "file into a database");
        sub->require_subcommand(1);
        list_ = sub->add_subcommand(
            "list",
            "One line per write, oldest first: its record, time, station, port, stable id, "
            "command, result and what it changed");
        list_ledger_.Add(*list_, false);
        list_
            ->add_option("--port", list_port_,
                         "Only the writes of this port's module (by its stable id) or name")
            ->type_name("PORT");
        list_
            ->add_option("--since", since_,
                         "Only writes from this time on: 2025-03-01, 2025-03-01T10:04:05Z, "
                         "2025-03-01T12:04:05+02:00")
            ->type_name("TIME");
        list_->add_flag("--json", list_json_, "Print JSON");
        show_ = sub->add_subcommand(
            "show",
            "One write's records together (claim, before, outcome) and its settings before, "
            "written and read back, field by field");
        show_
            ->add_option("REF", ref_,
                         "A record of the write: #N or N (of --ledger), or LEDGER#N, as list, "
                         "restore and diff name them")
            ->type_name("REF")
            ->required();
        show_ledger_.Add(*show_, false);
        show_->add_flag("--json", show_json_, "Print JSON");
        export_ = sub->add_subcommand(
            "export",
            "Print the ledger's records, oldest first, as JSON Lines (the ledger file's format)");
        export_ledger_.Add(*export_, false);
        import_ = sub->add_subcommand(
            "import",
            "Load FILE's records into the ledger (a database); records it holds already "
            "are not added again");
        import_->add_option("FILE", file_, "A ledger file (JSON Lines)")
            ->type_name("FILE")
            ->required();
        import_ledger_.Add(*import_, false);
        return sub;
    }

    int Run(RunContext& ctx) override {
        auto warn = [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); };
        if (list_->parsed()) {
            return List(ctx, warn);
        }
        if (show_->parsed()) {
            return Show(ctx, warn);
        }
        if (export_->parsed()) {
            const std::unique_ptr<LedgerStore> ledger = export_ledger_.OpenForReading();
            try {
                ledger->Scan(
                    {},
                    [&ctx](const LedgerRecord& r) {
                        ctx.console.Out(LedgerJsonText(RecordJson(r)) + "\n");
                    },
                    warn);
            } catch (const LedgerError& e) {
                ctx.console.Error("ledger export: " + std::string(e.what()));
                return kExitDevice;
            }
            return kExitOk;
        }
        const std::string target = import_ledger_.Path();
        if (!IsDatabaseLedger(target)) {
            throw UsageError(
                "ledger import: loads records into a database ledger (--ledger "
                "postgresql://...); " +
                Printable(target) + " is a file");
        }
        const std::unique_ptr<LedgerStore> source = OpenLedgerNamed(file_, false, kDefaultFleet);
        const std::unique_ptr<LedgerStore> ledger = import_ledger_.OpenForWriting();
        std::size_t added = 0;
        std::size_t there = 0;
        std::size_t skipped = 0;
        // A stop ends the import between two records: what is in stays, and is counted.
        struct Stopped {};
        bool stopped = false;
        try {
            source->Scan(
                {},
                [&](const LedgerRecord& r) {
                    if (ctx.stop.Requested()) {
                        throw Stopped{};
                    }
                    if (ledger->AppendOnce(r)) {
                        ++added;
                    } else {
                        ++there;
                    }
                },
                [&](const std::string& w) {
                    ++skipped;
                    warn(w);
                });
        } catch (const Stopped&) {
            stopped = true;
        } catch (const LedgerError& e) {
            // A stop that came while the database ran a record's statement cancels it, and
            // its transaction with it: the records counted are still the ones that went in.
            if (!ctx.stop.Requested()) {
                ctx.console.Error("ledger import: " + std::string(e.what()) + "; " +
                                  std::to_string(added) + " records were loaded before");
                return kExitDevice;
            }
            stopped = true;
        }
        ctx.console.Out(
            std::string(stopped ? "Stopped: loaded " : "Loaded ") + std::to_string(added) +
            " records of " + Printable(file_) + " into " + ledger->Name() + " (fleet " +
            Printable(import_ledger_.Fleet()) + ")" +
            (there > 0 ? "; " + std::to_string(there) + " were there already" : "") +
            (skipped > 0 ? "; " + std::to_string(skipped) + " lines were passed over" : "") +
            (stopped ? "; the rest was not read" : "") + ".\n");
        // A stop sets the exit code (128 + its signal); lines passed over make it 1.
        return skipped > 0 ? kExitDevice : kExitOk;
    }

    std::string JsonFailure(const std::string& error) const override {
        if (show_ != nullptr && show_->parsed()) {
            return JsonDocument(FailureJson(
                {"ledger", "record", "attempt", "records", "fields", "changes"}, error));
        }
        nlohmann::ordered_json j = FailureJson({"ledger", "port", "writes"}, error);
        j["port"] = OrNull(list_port_);
        return JsonDocument(j);
    }

  private:
    int List(RunContext& ctx, const WarningSink& warn) {
        const std::optional<Instant> since =
            since_.empty() ? std::nullopt : std::optional<Instant>(ParseSince(since_));
        const std::unique_ptr<LedgerStore> ledger = list_ledger_.OpenForReading();
        const std::string stable_id =
            list_port_.empty() ? std::string() : StableIdOfPort(list_port_, ListPorts());
        WriteHistory history;
        try {
            ledger->Scan(
                {}, [&history](const LedgerRecord& r) { history.See(r); }, warn);
        } catch (const LedgerError& e) {
            return Failed(ctx, list_json_, "ledger list: " + std::string(e.what()));
        }
        std::vector<WriteSummary> writes;
        for (WriteSummary& w : history.Writes()) {
            if (!list_port_.empty() && w.port != list_port_ &&
                (stable_id.empty() || w.stable_id != stable_id)) {
                continue;
            }
            if (since && w.instant < *since) {
                continue;
            }
            writes.push_back(std::move(w));
        }
        const std::string name = list_ledger_.ShownName();
        if (list_json_) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const WriteSummary& w : writes) {
                list.push_back({{"record", w.number},
                                {"time", OrNull(w.time)},
                                {"station", OrNull(w.station)},
                                {"port", OrNull(w.port)},
                                {"stable_id", OrNull(w.stable_id)},
                                {"command", OrNull(CommandText(w))},
                                {"node_id", w.node_id ? nlohmann::ordered_json(*w.node_id)
                                                      : nlohmann::ordered_json(nullptr)},
                                {"result", w.result},
                                {"reason", OrNull(w.reason)},
                                {"changes", ChangesJson(w)}});
            }
            ctx.console.Out(JsonDocument(nlohmann::ordered_json{{"ledger", name},
                                                                {"port", OrNull(list_port_)},
                                                                {"writes", list},
                                                                {"error", nullptr}}));
            return kExitOk;
        }
        if (writes.empty()) {
            ctx.console.Out("No writes in " + Printable(name) +
                            (list_port_.empty() ? "" : " of " + Printable(list_port_)) +
                            (since_.empty() ? "" : " since " + Printable(since_)) + ".\n");
            return kExitOk;
        }
        std::vector<std::vector<std::string>> rows{
            {"RECORD", "TIME", "STATION", "PORT", "STABLE ID", "COMMAND", "RESULT", "CHANGED"}};
        for (const WriteSummary& w : writes) {
            const std::string changed = ChangedText(w);
            rows.push_back({"#" + std::to_string(w.number), Printable(w.time), Printable(w.station),
                            Printable(w.port), w.stable_id.empty() ? "-" : Printable(w.stable_id),
                            Printable(CommandText(w)), Printable(w.result),
                            changed.empty() ? "-" : changed});
        }
        ctx.console.Out(TextTable(rows));
        return kExitOk;
    }

    int Show(RunContext& ctx, const WarningSink& warn) {
        std::string text = ref_;
        if (!text.empty() && text.find('#') == std::string::npos &&
            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            text = "#" + text;
        }
        const std::optional<RecordRef> ref =
            ParseRecordRef(text, [this] { return show_ledger_.Path(); });
        if (!ref) {
            throw UsageError("ledger show: " + Printable(ref_) +
                             " names no record: give #N (of --ledger) or LEDGER#N");
        }
        const std::unique_ptr<LedgerStore> ledger =
            OpenLedgerNamed(ref->ledger, false, show_ledger_.Fleet());
        std::vector<LedgerRecord> records;
        try {
            records = AttemptOf(*ledger, ref->number, warn);
        } catch (const LedgerError& e) {
            return Failed(ctx, show_json_, "ledger show: " + std::string(e.what()));
        }
        const std::string shown = ShownRecord(*ref);
        if (records.empty()) {
            throw UsageError("ledger show: " + shown + ": there is no such record");
        }
        WriteHistory history;
        for (const LedgerRecord& r : records) {
            history.See(r);
        }
        const WriteSummary w = history.Writes().front();
        const std::optional<RecordedSettings> written = Written(records);
        const std::optional<RecordedSettings> read_back = ReadBack(records);
        if (show_json_) {
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (const LedgerRecord& r : records) {
                nlohmann::ordered_json one{{"record", r.number}};
                one.update(RecordJson(r));
                list.push_back(one);
            }
            nlohmann::ordered_json fields = nlohmann::ordered_json::array();
            for (const Field f : kFields) {
                fields.push_back({{"field", std::string(FieldKey(f))},
                                  {"before", CellJson(w.before, f)},
                                  {"written", CellJson(written, f)},
                                  {"after", CellJson(read_back, f)}});
            }
            ctx.console.Out(
                JsonDocument(nlohmann::ordered_json{{"ledger", RedactedLedgerName(ref->ledger)},
                                                    {"record", w.number},
                                                    {"attempt", OrNull(records.front().attempt)},
                                                    {"records", list},
                                                    {"fields", fields},
                                                    {"changes", ChangesJson(w)},
                                                    {"error", nullptr}}));
            return kExitOk;
        }
        std::string out = "Write " + Printable(RedactedLedgerName(ref->ledger)) + "#" +
                          std::to_string(w.number) + ": " + Printable(CommandText(w)) + " of " +
                          Printable(w.port) +
                          (w.stable_id.empty() ? "" : " (" + Printable(w.stable_id) + ")") +
                          " by " + Printable(w.station) + ", " + Printable(w.tool) + "\n";
        std::vector<std::vector<std::string>> stages;
        for (const LedgerRecord& r : records) {
            stages.push_back({"  #" + std::to_string(r.number), Printable(r.time), StageText(r)});
        }
        out += TextTable(stages);
        std::vector<std::vector<std::string>> rows{{"FIELD", "BEFORE", "WRITTEN", "AFTER"}};
        for (const Field f : kFields) {
            rows.push_back({std::string(FieldName(f)), Or(Cell(w.before, f)), Or(Cell(written, f)),
                            Or(Cell(read_back, f))});
        }
        out += TextTable(rows);
        const std::string changed = ChangedText(w);
        out += changed.empty() ? "Changed: nothing.\n" : "Changed: " + changed + ".\n";
        ctx.console.Out(out);
        return kExitOk;
    }

    static std::string Or(const std::string& cell) { return cell.empty() ? "-" : cell; }

    static std::optional<RecordedSettings> Written(const std::vector<LedgerRecord>& records) {
        for (const LedgerRecord& r : records) {
            if (r.intended) {
                return r.intended;
            }
        }
        return std::nullopt;
    }
    static std::optional<RecordedSettings> ReadBack(const std::vector<LedgerRecord>& records) {
        for (const LedgerRecord& r : records) {
            if (r.after) {
                return r.after;
            }
        }
        return std::nullopt;
    }

    // One stage as a line: what it says of the write.
    static std::string StageText(const LedgerRecord& r) {
        const std::string node =
            r.node_id ? "node id " + std::to_string(*r.node_id) : std::string("no node id");
        switch (r.stage) {
            case Stage::Claim:
                return "claim    " + node + " reserved by " +
                       Printable(r.station.empty() ? r.host : r.station);
            case Stage::Before:
                return "before   settings read, the Write All about to go out";
            case Stage::Outcome:
            case Stage::Whole:
                return std::string(r.stage == Stage::Outcome ? "outcome  " : "write    ") +
                       Printable(r.result) + (r.reason.empty() ? "" : ": " + Printable(r.reason)) +
                       (r.write_sent ? "" : " (nothing was sent)");
        }
        return "";
    }

    int Failed(RunContext& ctx, bool json, const std::string& error) const {
        if (json) {
            ctx.console.Out(JsonFailure(error));
        }
        ctx.console.Error(error);
        return kExitDevice;
    }

    CLI::App* list_ = nullptr;
    CLI::App* show_ = nullptr;
    LedgerOptions list_ledger_;
    LedgerOptions show_ledger_;
    std::string list_port_;
    std::string since_;
    bool list_json_ = false;
    std::string ref_;
    bool show_json_ = false;
    CLI::App* export_ = nullptr;
    CLI::App* import_ = nullptr;
    LedgerOptions export_ledger_;
    LedgerOptions import_ledger_;
    std::string file_;
};

}  // namespace

std::unique_ptr<Command> MakeLedgerCommand() {
    return std::make_unique<LedgerCommand>();
}

}  // namespace tovra::cli
