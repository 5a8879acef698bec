#include "cli/commands/pair_report.h"

#include <algorithm>

#include "cli/commands/json_output.h"
#include "cli/framework/text_table.h"
#include "settings/settings_fields.h"

namespace tovra::cli {

namespace {

bool Gives(const PairSource& s, Field f) {
    return std::find(s.recorded.fields.begin(), s.recorded.fields.end(), f) !=
           s.recorded.fields.end();
}

std::string Status(const PairRow& row) {
    if (!row.judged) {
        return row.role == PairRole::MustMatch ? "not judged: not given by every source" : "";
    }
    switch (row.role) {
        case PairRole::MustMatch:
            return row.all_equal ? "ok" : "MISMATCH";
        case PairRole::ShouldDiffer:
            return row.all_equal ? "note: the same; each module should have its own" : "ok";
        case PairRole::MayDiffer:
            return row.all_equal ? "" : "note: may differ";
    }
    return "";
}

}  // namespace

std::string MismatchText(const std::vector<PairSource>& sources, const PairVerdict& verdict) {
    std::string text;
    for (const Field f : verdict.mismatches) {
        std::vector<std::string> values;
        for (const PairSource& s : sources) {
            const std::string v = FieldText(f, s.recorded.settings);
            if (Gives(s, f) && std::find(values.begin(), values.end(), v) == values.end()) {
                values.push_back(v);
            }
        }
        std::string joined;
        for (const std::string& v : values) {
            joined += (joined.empty() ? "" : " vs ") + v;
        }
        text += (text.empty() ? "" : "; ") + std::string(FieldName(f)) + " " + joined;
    }
    return text;
}

std::string Sentence(const std::vector<PairSource>& sources, const PairVerdict& verdict) {
    return verdict.Compatible()
               ? "These modules can hear each other."
               : "These modules cannot hear each other: " + MismatchText(sources, verdict) + ".";
}

std::string PairText(const std::vector<PairSource>& sources, const PairVerdict& verdict) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"FIELD"};
    for (const PairSource& s : sources) {
        header.push_back(s.name);
    }
    header.emplace_back("");
    rows.push_back(header);
    for (const PairRow& row : verdict.rows) {
        std::vector<std::string> cells{std::string(FieldName(row.field))};
        for (const PairSource& s : sources) {
            cells.push_back(Gives(s, row.field) ? FieldText(row.field, s.recorded.settings) : "-");
        }
        cells.push_back(Status(row));
        rows.push_back(cells);
    }
    return TextTable(rows) + Sentence(sources, verdict) + "\n";
}

std::vector<std::string> PairWarnings(const std::vector<PairSource>& sources,
                                      const PairVerdict& verdict) {
    std::vector<std::string> warnings;
    for (const auto& [i, j] : verdict.same_node_ids) {
        warnings.push_back(sources[i].name + " and " + sources[j].name + " have the same node id " +
                           FieldText(Field::NodeId, sources[i].recorded.settings) +
                           ": each module should have its own");
    }
    for (const PairRow& row : verdict.rows) {
        if (row.role == PairRole::MustMatch && !row.judged) {
            warnings.push_back(std::string(FieldName(row.field)) +
                               " is not given by every source: not judged");
        }
    }
    return warnings;
}

nlohmann::ordered_json PairJson(const std::vector<PairSource>& sources,
                                const PairVerdict& verdict) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["compatible"] = verdict.Compatible();
    nlohmann::ordered_json mismatches = nlohmann::ordered_json::array();
    for (const Field f : verdict.mismatches) {
        mismatches.push_back(std::string(FieldKey(f)));
    }
    j["mismatches"] = mismatches;
    j["warnings"] = PairWarnings(sources, verdict);
    j["sources"] = SourcesJson(sources);
    j["error"] = verdict.Compatible() ? nlohmann::ordered_json(nullptr)
                                      : nlohmann::ordered_json(Sentence(sources, verdict));
    return j;
}

nlohmann::ordered_json SourcesJson(const std::vector<PairSource>& sources) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const PairSource& s : sources) {
        nlohmann::ordered_json item = {{"source", s.name},
                                       {"port", s.port ? nlohmann::ordered_json(s.name) : nullptr}};
        if (!s.unread.empty()) {
            item["settings"] = nullptr;
            item["error"] = s.unread;
            list.push_back(item);
            continue;
        }
        nlohmann::ordered_json settings = SettingsJson(s.recorded.settings);
        for (const Field f : kFields) {
            if (!Gives(s, f)) {
                settings[std::string(FieldKey(f))] = nullptr;
            }
        }
        if (!s.port) {
            settings["raw"] = nullptr;  // a file gives fields, not the module's bytes
        }
        item["settings"] = settings;
        list.push_back(item);
    }
    return list;
}

nlohmann::ordered_json PairFailureJson(const std::string& error) {
    return FailureJson({"compatible", "mismatches", "warnings", "sources"}, error);
}

}  // namespace tovra::cli
