#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/module_settings.h"
#include "protocol/settings_field.h"
#include "settings/iso_time.h"
#include "settings/settings_change.h"

namespace tovra {

// One record of the ledger, typed. A write is recorded in stages, each a record of its
// own, tied together by the attempt's id:
//   Claim    a provisioning station took this appearance of a port and reserved a node
//            id for it; nothing is written yet.
//   Before   the settings read from the module and those about to be written. The Write
//            All goes out only once this record is on disk.
//   Outcome  what came of the attempt; for an attempt that never wrote (no reply to the
//            read, settings refused), its only record.
//   Whole    an attempt in one record, as ledgers written before the stages hold them.
enum class Stage { Claim, Before, Outcome, Whole };

// Settings as a record holds them: every field, from the raw bytes, or those a
// hand-written record gives.
struct RecordedSettings {
    ModuleSettings settings{};
    std::vector<Field> fields;
};

struct LedgerRecord {
    std::uint64_t number = 0;  // where it is: the file's line, from 1 (what FILE#N names)
    Stage stage = Stage::Whole;
    std::string attempt;  // ties the stages of one attempt together
    std::string time;     // as written
    Instant instant{};
    std::string host;
    std::string tool;
    std::string command;  // "write", "restore", "provision"
    std::string port;     // names are bytes: as given, whatever they hold
    std::string stable_id;
    std::string appearance;  // Claim: this plugging-in of the port
    std::string station;     // Claim: who took it, "HOST:PID"; empty in older claims
    std::optional<std::uint16_t> node_id;
    std::string result;  // Outcome, Whole: "ok", "not verified", "no reply", "failed", ...
    std::string reason;
    bool write_sent = false;
    std::optional<bool> seen_before;
    std::optional<RecordedSettings> before;
    std::optional<RecordedSettings> intended;  // Before: what the Write All carries
    std::string write_all;  // Before: the Write All's settings bytes in hex, exactly as sent
    std::optional<RecordedSettings> after;  // read back
};

const char* StageKey(Stage stage);  // "claim", "before", "outcome"; "" for Whole

// The record as the ledger writes it (names escaped as EscapeBytes does when written as
// text).
nlohmann::ordered_json RecordJson(const LedgerRecord& record);

// The record a JSON object holds. Nothing, with why, when a key the ledger uses has the
// wrong type or a value it can never hold; keys it does not know are passed over.
std::optional<LedgerRecord> RecordFromJson(const nlohmann::json& j, std::string& why);

// Settings from a record's object: exactly from "raw" when it holds the twelve bytes,
// else the fields given. Throws InputError naming source when they are not settings.
RecordedSettings SettingsFromJson(const nlohmann::json& settings, const std::string& source);

// Whether two recorded settings are the same in every field both give.
bool SameSettings(const RecordedSettings& a, const RecordedSettings& b);

}  // namespace tovra
