#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "fleet/byte_text.h"

namespace tovra {

// A copy of j with every string as EscapeBytes gives it: a port name from a file system
// that allows any bytes keeps them, as \xHH, and two such names stay two.
template <typename Json>
Json WithBytesEscaped(const Json& j) {
    if (j.is_string()) {
        return EscapeBytes(j.template get_ref<const typename Json::string_t&>());
    }
    if (j.is_array()) {
        Json out = Json::array();
        for (const auto& item : j) {
            out.push_back(WithBytesEscaped(item));
        }
        return out;
    }
    if (j.is_object()) {
        Json out = Json::object();
        for (auto it = j.begin(); it != j.end(); ++it) {
            out[EscapeBytes(it.key())] = WithBytesEscaped(it.value());
        }
        return out;
    }
    return j;
}

// JSON as text, always valid UTF-8: strings as WithBytesEscaped has them (a backslash is
// written as two, a byte that is not UTF-8 as \xHH; a reader undoes it with
// UnescapeBytes). indent -1 gives one line.
template <typename Json>
std::string JsonText(const Json& j, int indent = -1) {
    return WithBytesEscaped(j).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovra
