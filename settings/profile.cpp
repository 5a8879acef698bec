#include "settings/profile.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "settings/field_table.h"
#include "settings/input_error.h"
#include "settings/json_text.h"

namespace tovra {

namespace {

// A profile is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxProfileSize = 64 * 1024;

// The option parsers check text; a number is checked through its JSON spelling, so 5.0
// for a whole-number field is refused like "5.0" on the command line.
std::string ValueText(const nlohmann::json& v, JsonForm form, const std::string& what) {
    if (v.is_number() && form != JsonForm::String) {
        return JsonText(v);
    }
    if (v.is_string() && form != JsonForm::Number) {
        return v.get<std::string>();
    }
    const char* wanted = form == JsonForm::Number   ? "a number"
                         : form == JsonForm::String ? "a string"
                                                    : "a number or a string";
    throw InputError(what + ": must be " + wanted + " (got " + JsonText(v) + ")");
}

std::string KnownKeys() {
    std::string keys;
    for (const FieldRow& row : FieldTable()) {
        keys += std::string(row.key) + ", ";
    }
    return keys + "raw, warnings, port, error";
}

}  // namespace

SettingsChange ParseProfile(const std::string& text, const std::string& source) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors, and numbers beyond a double's range (1e400) alike.
        throw InputError("profile " + source + ": not valid JSON (" + e.what() + ")");
    }
    if (!doc.is_object()) {
        throw InputError("profile " + source + ": must be a JSON object");
    }
    SettingsChange c;
    for (const auto& [key, value] : doc.items()) {
        const std::string what = "profile " + source + ": " + key;
        // A failed read's output holds no settings.
        if (key == "error" && !value.is_null()) {
            throw InputError(what + ": the output of a failed read, not settings (" +
                             JsonText(value).substr(0, 200) + ")");
        }
        // What read --json adds about the settings rather than settings.
        if (key == "raw" || key == "warnings" || key == "port" || key == "error") {
            continue;
        }
        const std::optional<Field> field = FieldByKey(key);
        if (!field) {
            throw InputError(what.substr(0, 200) + ": unknown key (known: " + KnownKeys() + ")");
        }
        if (value.is_null()) {
            continue;  // the module's value stays
        }
        const FieldRow& row = RowOf(*field);
        row.parse(ValueText(value, row.json_form, what), what, c);
    }
    return c;
}

SettingsChange LoadProfile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InputError("--profile: cannot read " + path);
    }
    std::string text;
    text.resize(static_cast<std::size_t>(kMaxProfileSize) + 1);
    file.read(text.data(), kMaxProfileSize + 1);
    if (file.bad()) {
        throw InputError("--profile: cannot read " + path);
    }
    const std::streamsize got = file.gcount();
    if (got > kMaxProfileSize) {
        throw InputError("--profile: " + path + " is larger than 64 KiB; not a profile");
    }
    text.resize(static_cast<std::size_t>(got));
    return ParseProfile(text, path);
}

}  // namespace tovra
