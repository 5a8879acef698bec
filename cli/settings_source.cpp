#include "cli/settings_source.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include <CLI/CLI.hpp>

#include "cli/usage_error.h"
#include "fleet/byte_text.h"
#include "fleet/ledger_store.h"
#include "fleet/module_session.h"
#include "fleet/profile.h"
#include "fleet/record_lookup.h"
#include "protocol/frame.h"
#include "protocol/units.h"

namespace tovra::cli {

namespace {

// "FILE#N", "FILE#N:before", "FILE#N:after": a ledger record's settings. Nothing when the
// text does not name a record of an existing file.
struct RecordName {
    std::string file;
    std::size_t number = 0;
    std::string which = "after";
};
std::optional<RecordName> ParseRecordName(const std::string& text) {
    const std::size_t hash = text.rfind('#');
    if (hash == std::string::npos || hash == 0) {
        return std::nullopt;
    }
    RecordName name;
    name.file = text.substr(0, hash);
    std::string rest = text.substr(hash + 1);
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        name.which = rest.substr(colon + 1);
        rest.resize(colon);
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name.file, ec)) {
        return std::nullopt;
    }
    if (rest.empty() || rest.size() > 9 ||
        !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw UsageError(text + ": a ledger record is FILE#N, N its line number from 1");
    }
    if (name.which != "before" && name.which != "after") {
        throw UsageError(text + ": a ledger record's settings are :before or :after");
    }
    name.number = std::stoul(rest);
    return name;
}

RecordedSettings LoadRecord(const std::string& what, const RecordName& record, RunContext& ctx) {
    const std::unique_ptr<LedgerStore> ledger = OpenLedger(record.file, false);
    AttemptLookup lookup(record.number);
    try {
        ledger->Scan(
            {}, [&lookup](const LedgerRecord& r) { lookup.See(r); },
            [&ctx](const std::string& w) { ctx.console.Error(Printable(w)); });
    } catch (const LedgerError& e) {
        throw UsageError(e.what());
    }
    const AttemptSettings& found = lookup.Result();
    if (!found.found) {
        throw UsageError(what + ": no such record in " + record.file);
    }
    const auto& settings = record.which == "before" ? found.before : found.after;
    if (!settings) {
        throw UsageError(what + ": the record holds no settings " + record.which + " its write");
    }
    return *settings;
}

RecordedSettings ReadPort(const std::string& port, const CheckedPortOptions& line,
                          RunContext& ctx) {
    ModuleSession session(port, ctx.console, line.trace, ctx.stop);
    if (!session.Open(line.line, line.timeout)) {
        throw SourceTrouble("cannot open " + Printable(port) + ": " + session.OpenError());
    }
    const Reply reply = session.Request(BuildReadAllFrame(), Expect::Settings, line.timeout);
    if (reply.outcome != Outcome::Settings) {
        throw SourceTrouble(Printable(port) + ": " + DescribeFailure(reply, line.timeout));
    }
    return {reply.decoded, {kFields.begin(), kFields.end()}};
}

}  // namespace

SourceKind KindOfSource(const std::string& source) {
    if (ParseRecordName(source)) {
        return SourceKind::Record;
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(source, ec) ? SourceKind::Profile : SourceKind::Port;
}

RecordedSettings LoadSettingsSource(const std::string& source, const CheckedPortOptions& line,
                                    RunContext& ctx) {
    if (const auto record = ParseRecordName(source)) {
        return LoadRecord(source, *record, ctx);
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(source, ec)) {
        const SettingsChange change = LoadProfile(source);
        RecordedSettings r;
        r.settings = InitialWindowSettings();
        ApplyChange(change, r.settings);
        r.fields = change.GivenFields();
        return r;
    }
    return ReadPort(source, line, ctx);
}

}  // namespace tovra::cli
