#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/json_text.h"

namespace tovra::cli {

// The two layouts of --json. One result (an object, or an array of per-port results) is
// pretty-printed, indented by 2; a stream of events is JSON Lines, one compact object each.
template <typename Json>
std::string JsonDocument(const Json& j) {
    return JsonText(j, 2) + "\n";
}
template <typename Json>
std::string JsonLine(const Json& j) {
    return JsonText(j) + "\n";
}

// A text that may be missing: null when it is empty, never "".
inline nlohmann::ordered_json OrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// What a command prints with --json when it failed: every key of its success form (those
// with a value known, such as the port, set by the caller afterwards), null, and "error".
inline nlohmann::ordered_json FailureJson(const std::vector<std::string>& keys,
                                          const std::string& error) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const std::string& key : keys) {
        j[key] = nullptr;
    }
    j["error"] = error;
    return j;
}

// A command's --json keys, written once: a success fills them, a failure leaves them null;
// both end with "error" (null on success). Optional keys appear only in a success that
// gives them (a region's warnings). A success that sets a key neither list has is the
// program's fault, not the user's.
class JsonShape {
  public:
    explicit JsonShape(std::vector<std::string> keys, std::vector<std::string> optional = {})
        : keys_(std::move(keys)), optional_(std::move(optional)) {}

    nlohmann::ordered_json Success(const nlohmann::ordered_json& values) const {
        for (const auto& item : values.items()) {
            if (!Has(keys_, item.key()) && !Has(optional_, item.key())) {
                throw std::logic_error("--json key " + item.key() + " is not in its list");
            }
        }
        nlohmann::ordered_json j = FailureJson(keys_, "");
        j.erase("error");
        for (const std::string& key : keys_) {
            if (values.contains(key)) {
                j[key] = values[key];
            }
        }
        for (const std::string& key : optional_) {
            if (values.contains(key)) {
                j[key] = values[key];
            }
        }
        j["error"] = nullptr;
        return j;
    }
    // The keys null but those known (such as the port), and the error.
    nlohmann::ordered_json Failure(const std::string& error,
                                   const nlohmann::ordered_json& known = {}) const {
        nlohmann::ordered_json j = FailureJson(keys_, error);
        if (known.is_object()) {
            for (const auto& item : known.items()) {
                j[item.key()] = item.value();
            }
            j.erase("error");
            j["error"] = error;
        }
        return j;
    }

    // The failure of a command on one port: the port known when a single one was given.
    nlohmann::ordered_json FailureOnPort(const std::string& error,
                                         const std::vector<std::string>& ports) const {
        nlohmann::ordered_json known = nlohmann::ordered_json::object();
        if (ports.size() == 1) {
            known["port"] = ports.front();
        }
        return Failure(error, known);
    }

  private:
    static bool Has(const std::vector<std::string>& list, const std::string& key) {
        return std::find(list.begin(), list.end(), key) != list.end();
    }

    std::vector<std::string> keys_;
    std::vector<std::string> optional_;
};

}  // namespace tovra::cli
