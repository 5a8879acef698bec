#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tovra {

// JSON as text, always valid UTF-8: bytes that are not (a port name from a file system
// that allows any bytes, say) become U+FFFD instead of failing the whole output.
// indent -1 gives one line.
template <typename Json>
std::string JsonText(const Json& j, int indent = -1) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tovra
