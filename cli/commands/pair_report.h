#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledger/ledger_record.h"
#include "settings/pair_check.h"

namespace tovra::cli {

// One source of pair or link-test as given and what it gave.
struct PairSource {
    std::string name;
    bool port = false;
    RecordedSettings recorded;
    // A port written and then not read back: why. Its settings are not known.
    std::string unread;
};

// One row per field: each source's value, then ok / MISMATCH / a note; then Sentence.
std::string PairText(const std::vector<PairSource>& sources, const PairVerdict& verdict);
// "These modules can hear each other." or "These modules cannot hear each other: frequency
// 868.10 MHz vs 868.30 MHz."
std::string Sentence(const std::vector<PairSource>& sources, const PairVerdict& verdict);
// What keeps them apart: "frequency 868.10 MHz vs 868.30 MHz; net id 1 vs 2"; "" when
// nothing does.
std::string MismatchText(const std::vector<PairSource>& sources, const PairVerdict& verdict);
// Equal node ids, and link fields a source does not give (so not judged).
std::vector<std::string> PairWarnings(const std::vector<PairSource>& sources,
                                      const PairVerdict& verdict);

// compatible, mismatches (the JSON keys of the fields), warnings, sources (SourcesJson).
nlohmann::ordered_json PairJson(const std::vector<PairSource>& sources, const PairVerdict& verdict);
// Each source: source, port, settings with the keys of read --json (null for what a source
// does not give); for a port whose settings are not known (unread), settings null and error.
nlohmann::ordered_json SourcesJson(const std::vector<PairSource>& sources);
nlohmann::ordered_json PairFailureJson(const std::string& error);

}  // namespace tovra::cli
