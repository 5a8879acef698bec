#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "settings/byte_text.h"

namespace tovra {

// A copy of j with every string (and key) as escape(string) gives it.
template <typename Json, typename Escape>
Json WithStringsAs(const Json& j, const Escape& escape) {
    if (j.is_string()) {
        return escape(j.template get_ref<const typename Json::string_t&>());
    }
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& item : j) {
            out.push_back(WithStringsAs(item, escape));
        }
        return out;
    }
    if (j.is_object()) {
        Json out = Json::object();
        for (auto it = j.begin(); it != j.end(); ++it) {
            out[escape(it.key())] = WithStringsAs(it.value(), escape);
        }
        return out;
    }
    return j;
}

// JSON as text for people and scripts, always valid UTF-8: a string that is valid UTF-8
// as it is (a Windows port name keeps its backslashes); one that is not (a port name from
// a file system that allows any bytes) as EscapeBytes gives it, so that its bytes can be
// read back with UnescapeBytes. indent -1 gives one line.
template <typename Json>
std::string JsonText(const Json& j, int indent = -1) {
    const auto escape = [](const std::string& s) { return IsUtf8(s) ? s : EscapeBytes(s); };
    return WithStringsAs(j, escape).dump(indent, ' ', false,
                                         nlohmann::json::error_handler_t::replace);
}

// As WithStringsAs, on j itself: a string or key is replaced only where escape changes it,
// so that a document whose keys and most strings stay as they are is not copied.
template <typename Json, typename Escape>
void StringsAsInPlace(Json& j, const Escape& escape) {
    if (j.is_string()) {
        auto& text = j.template get_ref<typename Json::string_t&>();
        if (auto escaped = escape(text); escaped != text) {
            text = std::move(escaped);
        }
        return;
    }
    if (j.is_array()) {
        for (auto& item : j) {
            StringsAsInPlace(item, escape);
        }
        return;
    }
    if (j.is_object()) {
        bool keys_change = false;
        for (auto it = j.begin(); it != j.end(); ++it) {
            StringsAsInPlace(it.value(), escape);
            keys_change = keys_change || escape(it.key()) != it.key();
        }
        if (keys_change) {
            Json out = Json::object();
            for (auto it = j.begin(); it != j.end(); ++it) {
                out[escape(it.key())] = std::move(it.value());
            }
            j = std::move(out);
        }
    }
}

// JSON as the ledger stores it: every string as EscapeBytes gives it (a backslash as two,
// a byte that is not UTF-8 as \xHH), so that every name read back with UnescapeBytes is
// the name written and two names never share a text. One line. Taken by value: a record
// made for it is moved in and escaped where it lies (a batch writes hundreds).
template <typename Json>
std::string LedgerJsonText(Json j) {
    StringsAsInPlace(j, [](const std::string& s) { return EscapeBytes(s); });
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovra
