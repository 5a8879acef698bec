#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fleet/ledger.h"
#include "fleet/settings_change.h"
#include "protocol/module_settings.h"
#include "protocol/settings_field.h"

namespace tovra {

// The last write of the module with this stable id whose record holds the settings it
// replaced: a Write All went out and the module was read first. Restores are passed over,
// so that a second restore does not undo the first. With `at`, only writes at or before
// it count; `at` is a time as the ledger writes it or a leading part of one (2025-03-01
// means up to the end of that day).
const LedgerEntry* LastWriteOf(const LedgerContents& ledger, const std::string& stable_id,
                               const std::string& at = {});

// A record's settings object ("before" or "after") as the change that writes them back:
// every known field; a field read outside its known codes (null) is left out.
SettingsChange ChangeFromRecord(const nlohmann::json& settings, const std::string& source);

// The same object as full settings, from its raw bytes when it has them (exact, unknown
// codes kept), else from its fields. Fields lists what it gives.
struct RecordedSettings {
    ModuleSettings settings{};
    std::vector<Field> fields;
};
RecordedSettings SettingsFromRecord(const nlohmann::json& settings, const std::string& source);

}  // namespace tovra
