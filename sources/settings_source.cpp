/*
 * Turns a source string into settings and the list of fields they give, trying three readings in a
 * fixed order: a ledger record reference, then an existing regular file read as a profile, then a
 * port. KindOfSource classifies in that same order, so the kind it reports matches the branch
 * LoadSettingsSource takes. A record yields its before or after settings, a profile is laid over
 * the initial window settings and marks only the fields it gives, and a port marks every field.
 */
#include "sources/settings_source.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "fleet/module_read.h"
#include "ledger/record_ref.h"
#include "protocol/units.h"
#include "settings/input_error.h"
#include "settings/profile.h"

namespace tovra {

namespace {

RecordedSettings LoadRecord(const RecordRef& record, const LedgerChoice& ledger,
                            const WarningSink& warn) {
    const AttemptSettings found = FindRecord(record, FleetChosen(ledger), warn);
    // Only "before" picks the earlier settings; any other part, including none given, takes the
    // settings after the write.
    const auto& settings = record.which == "before" ? found.before : found.after;
    if (!settings) {
        throw InputError(ShownRecord(record) + ": the record holds no settings " + record.which +
                         " its write");
    }
    return *settings;
}

std::optional<RecordRef> RecordOf(const std::string& source, const LedgerChoice& ledger) {
    // The ledger's name goes in as a callback, so ResolveLedger runs only if ParseRecordRef asks
    // for it.
    return ParseRecordRef(source, [&ledger] { return ResolveLedger(ledger).name; });
}

}  // namespace

RecordedSettings ReadPortSettings(const std::string& port, const SourceReading& reading) {
    const ModuleRead read = ReadModule(port, reading.line, reading.diagnostics, reading.stop);
    if (!read.settings) {
        throw SourceTrouble(read.error, read.hint);
    }
    // A Read All returns every field, so the whole of kFields is marked as given.
    return {*read.settings, {kFields.begin(), kFields.end()}};
}

SourceKind KindOfSource(const std::string& source, const LedgerChoice& ledger) {
    // A record first: a database's URI is no file, and FILE#N names one.
    if (RecordOf(source, ledger)) {
        return SourceKind::Record;
    }
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path give false instead of throwing,
    // so such a name falls through to being treated as a port.
    return std::filesystem::is_regular_file(source, ec) ? SourceKind::Profile : SourceKind::Port;
}

RecordedSettings LoadSettingsSource(const std::string& source, const SourceReading& reading,
                                    const LedgerChoice& ledger, const WarningSink& warn) {
    if (const auto record = RecordOf(source, ledger)) {
        return LoadRecord(*record, ledger, warn);
    }
    std::error_code ec;
    if (std::filesystem::is_regular_file(source, ec)) {
        const SettingsChange change = LoadProfile(source);
        RecordedSettings r;
        // Fields the profile omits keep the initial values, but r.fields lists only the given
        // ones, so comparisons can leave the rest out.
        r.settings = InitialWindowSettings();
        ApplyChange(change, r.settings);
        r.fields = change.GivenFields();
        return r;
    }
    return ReadPortSettings(source, reading);
}

}  // namespace tovra
