#include "ledger/ledger_record.h"

#include <algorithm>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "settings/byte_text.h"
#include "settings/hex.h"
#include "settings/input_error.h"
#include "settings/json_text.h"
#include "settings/profile.h"
#include "settings/settings_fields.h"
#include "settings/values.h"

namespace tovra {

namespace {

// A record's string: bytes written with EscapeBytes come back as they were. Text that no
// EscapeBytes wrote (a record from before it) is taken as it is.
std::string Unescaped(const std::string& text) {
    return UnescapeBytes(text).value_or(text);
}

// Reads the keys of one record, collecting the first reason it cannot be used.
class Reader {
  public:
    explicit Reader(const nlohmann::json& j) : j_(j) {}

    bool Failed() const { return !why_.empty(); }
    const std::string& Why() const { return why_; }

    // A string; missing or null gives "", unless required.
    std::string Text(const char* key, bool required = false) {
        const auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) {
            if (required) {
                Fail(std::string("\"") + key + "\" is missing");
            }
            return {};
        }
        if (!it->is_string()) {
            Fail(std::string("\"") + key + "\" is " + it->type_name() + " where a string belongs");
            return {};
        }
        return it->get<std::string>();
    }

    std::optional<bool> Flag(const char* key) {
        const auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_boolean()) {
            Fail(std::string("\"") + key + "\" is " + it->type_name() +
                 " where true or false belongs");
            return std::nullopt;
        }
        return it->get<bool>();
    }

    std::optional<std::uint16_t> NodeId(const char* key) {
        const auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 65535) {
            Fail(std::string("\"") + key + "\" is " + JsonText(*it).substr(0, 40) +
                 " where a node id (0 to 65535) belongs");
            return std::nullopt;
        }
        return static_cast<std::uint16_t>(it->get<std::uint64_t>());
    }

    std::optional<RecordedSettings> Settings(const char* key) {
        const auto it = j_.find(key);
        if (it == j_.end() || it->is_null()) {
            return std::nullopt;
        }
        if (!it->is_object()) {
            Fail(std::string("\"") + key + "\" is " + it->type_name() +
                 " where settings (an object) belong");
            return std::nullopt;
        }
        try {
            return SettingsFromJson(*it, std::string("\"") + key + "\"");
        } catch (const InputError& e) {
            Fail(e.what());
            return std::nullopt;
        }
    }

    void Fail(const std::string& why) {
        if (why_.empty()) {
            why_ = why;
        }
    }

  private:
    const nlohmann::json& j_;
    std::string why_;
};

std::optional<Stage> StageOf(const std::string& key) {
    for (const Stage s : {Stage::Claim, Stage::Before, Stage::Outcome}) {
        if (key == StageKey(s)) {
            return s;
        }
    }
    return std::nullopt;
}

}  // namespace

const char* StageKey(Stage stage) {
    switch (stage) {
        case Stage::Claim:
            return "claim";
        case Stage::Before:
            return "before";
        case Stage::Outcome:
            return "outcome";
        case Stage::Whole:
            break;
    }
    return "";
}

nlohmann::ordered_json RecordJson(const LedgerRecord& r) {
    auto settings = [](const std::optional<RecordedSettings>& s) {
        return s ? nlohmann::ordered_json(SettingsJson(s->settings)) : nullptr;
    };
    nlohmann::ordered_json j{
        {"time", r.time},
        {"host", r.host},
        {"tool", r.tool},
        {"command", r.command},
    };
    if (r.stage != Stage::Whole) {
        j["stage"] = StageKey(r.stage);
        j["attempt"] = r.attempt;
    }
    j["port"] = r.port;
    j["stable_id"] = r.stable_id;
    if (r.stage == Stage::Claim) {
        j["appearance"] = r.appearance;
        if (!r.station.empty()) {
            j["station"] = r.station;
        }
    }
    j["node_id"] = r.node_id ? nlohmann::ordered_json(*r.node_id) : nullptr;
    if (r.stage == Stage::Outcome || r.stage == Stage::Whole) {
        j["result"] = r.result;
        j["reason"] = r.reason;
        j["write_sent"] = r.write_sent;
    }
    if (r.seen_before) {
        j["seen_before"] = *r.seen_before;
    }
    switch (r.stage) {
        case Stage::Claim:
            break;
        case Stage::Before:
            j["before"] = settings(r.before);
            j["intended"] = settings(r.intended);
            // The bytes as sent stand beside the settings: the frequency's bytes in a Write
            // All are not those a module reports for it, so they are never read back as
            // settings (read and written again, they would drift).
            if (!r.write_all.empty()) {
                j["write_all"] = r.write_all;
            }
            break;
        case Stage::Outcome:
            // An attempt that wrote has its settings from before in its Before record.
            if (!r.write_sent) {
                j["before"] = settings(r.before);
            }
            j["after"] = settings(r.after);
            break;
        case Stage::Whole:
            j["before"] = settings(r.before);
            j["after"] = settings(r.after);
            break;
    }
    return j;
}

std::optional<LedgerRecord> RecordFromJson(const nlohmann::json& j, std::string& why) {
    if (!j.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    Reader in(j);
    LedgerRecord r;
    const std::string stage = in.Text("stage");
    if (!stage.empty()) {
        const auto s = StageOf(stage);
        if (!s) {
            in.Fail("\"stage\" is \"" + Printable(stage.substr(0, 40)) + "\", not a stage");
        }
        r.stage = s.value_or(Stage::Whole);
        r.attempt = in.Text("attempt", true);
    }
    r.time = in.Text("time", true);
    if (!in.Failed()) {
        if (const auto instant = ParseInstant(r.time)) {
            r.instant = *instant;
        } else {
            in.Fail("\"time\" is \"" + Printable(r.time.substr(0, 40)) + "\", not a time");
        }
    }
    r.host = in.Text("host");
    r.tool = in.Text("tool");
    r.command = in.Text("command", true);
    r.port = Unescaped(in.Text("port"));
    r.stable_id = Unescaped(in.Text("stable_id", true));
    r.appearance = in.Text("appearance");
    r.station = in.Text("station");
    r.node_id = in.NodeId("node_id");
    r.result = in.Text("result");
    r.reason = in.Text("reason");
    r.write_sent = in.Flag("write_sent").value_or(false);
    r.seen_before = in.Flag("seen_before");
    r.before = in.Settings("before");
    r.intended = in.Settings("intended");
    r.write_all = in.Text("write_all");
    r.after = in.Settings("after");
    if (in.Failed()) {
        why = in.Why();
        return std::nullopt;
    }
    return r;
}

RecordedSettings SettingsFromJson(const nlohmann::json& settings, const std::string& source) {
    if (!settings.is_object()) {
        throw InputError(source + ": holds no settings");
    }
    RecordedSettings r;
    const auto raw = settings.find("raw");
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
    const SettingsChange change = ParseProfile(JsonText(settings), source);
    r.settings = InitialWindowSettings();
    ApplyChange(change, r.settings);
    r.fields = change.GivenFields();
    return r;
}

bool SameSettings(const RecordedSettings& a, const RecordedSettings& b) {
    for (const Field f : a.fields) {
        if (std::find(b.fields.begin(), b.fields.end(), f) != b.fields.end() &&
            !FieldEqual(f, a.settings, b.settings)) {
            return false;
        }
    }
    return true;
}

}  // namespace tovra
