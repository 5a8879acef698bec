#include "fleet/ledger_lookup.h"

#include "fleet/hex.h"
#include "fleet/input_error.h"
#include "fleet/json_text.h"
#include "fleet/profile.h"
#include "protocol/units.h"

namespace tovra {

namespace {

std::string TextOf(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool AtOrBefore(const std::string& time, const std::string& at) {
    return at.empty() || time.compare(0, at.size(), at) <= 0;
}

}  // namespace

const LedgerEntry* LastWriteOf(const LedgerContents& ledger, const std::string& stable_id,
                               const std::string& at) {
    const LedgerEntry* last = nullptr;
    for (const LedgerEntry& e : ledger.entries) {
        const nlohmann::json& r = e.record;
        const auto sent = r.find("write_sent");
        const auto before = r.find("before");
        if (TextOf(r, "stable_id") != stable_id || TextOf(r, "command") == "restore" ||
            sent == r.end() || !sent->is_boolean() || !sent->get<bool>() || before == r.end() ||
            !before->is_object() || !AtOrBefore(TextOf(r, "time"), at)) {
            continue;
        }
        last = &e;
    }
    return last;
}

SettingsChange ChangeFromRecord(const nlohmann::json& settings, const std::string& source) {
    if (!settings.is_object()) {
        throw InputError(source + ": holds no settings");
    }
    return ParseProfile(JsonText(settings), source);
}

RecordedSettings SettingsFromRecord(const nlohmann::json& settings, const std::string& source) {
    RecordedSettings r;
    const auto raw = settings.is_object() ? settings.find("raw") : settings.end();
    if (raw != settings.end() && raw->is_string()) {
        HexTextReader reader;
        std::vector<std::uint8_t> bytes;
        try {
            for (const char c : raw->get<std::string>()) {
                if (const auto b = reader.Feed(c)) {
                    bytes.push_back(*b);
                }
            }
            reader.Finish();
        } catch (const InputError&) {
            bytes.clear();
        }
        if (bytes.size() == kSettingsBlockSize) {
            DecodeSettingsBlock(bytes.data(), r.settings);
            r.fields.assign(kFields.begin(), kFields.end());
            return r;
        }
    }
    const SettingsChange change = ChangeFromRecord(settings, source);
    r.settings = InitialWindowSettings();
    ApplyChange(change, r.settings);
    r.fields = change.GivenFields();
    return r;
}

}  // namespace tovra
