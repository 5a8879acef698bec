#include "settings/settings_change.h"

#include "settings/field_table.h"
#include "settings/json_text.h"
#include "settings/values.h"

namespace tovra {

bool SettingsChange::Empty() const {
    return GivenFields().empty();
}

bool SettingsChange::Gives(Field f) const {
    return RowOf(f).given(*this);
}

std::vector<Field> SettingsChange::GivenFields() const {
    std::vector<Field> fields;
    for (const Field f : kFields) {
        if (Gives(f)) {
            fields.push_back(f);
        }
    }
    return fields;
}

SettingsChange SettingsChange::OverriddenBy(const SettingsChange& over) const {
    SettingsChange c = *this;
    for (const FieldRow& row : FieldTable()) {
        if (row.given(over)) {
            row.take(over, c);
        }
    }
    return c;
}

ModuleSettings AsWindowHolds(const ModuleSettings& read) {
    ModuleSettings s = read;
    s.RfFrequency = RoundToHundredths(read.RfFrequency);
    return s;
}

void ApplyChange(const SettingsChange& change, ModuleSettings& s) {
    for (const FieldRow& row : FieldTable()) {
        if (row.given(change)) {
            row.apply(change, s);
        }
    }
}

SettingsChange ChangeToWrite(const ModuleSettings& settings, const std::vector<Field>& fields,
                             const std::string& source) {
    SettingsChange c;
    for (const Field f : fields) {
        const FieldRow& row = RowOf(f);
        const nlohmann::ordered_json value = row.json(settings);
        if (value.is_null()) {
            continue;  // outside its known codes: the module's value stays
        }
        // Through the field's own parser, as a profile's value: a frequency outside the
        // module's range is refused.
        row.parse(value.is_string() ? value.get<std::string>() : JsonText(value),
                  source + ": " + std::string(row.key), c);
    }
    return c;
}

}  // namespace tovra
