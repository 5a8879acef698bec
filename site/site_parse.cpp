/*
 * Turns YAML text into a checked Site. yaml-cpp builds the node tree, ParseSite walks the root
 * map, ParseGroup reads each group entry, and CheckUniqueAcrossGroups compares names, node ids and
 * net ids between groups. Each failed check goes through Fail, which throws a SiteError holding
 * the 1-based place of the offending node; Placed turns the InputError of a settings/values.h
 * parser into a SiteError at the value's place. LoadSite reads the whole file and rethrows any
 * SiteError with the path, so ParseSite never sees a file name. Parsing stops at the first error.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <yaml-cpp/yaml.h>

#include "radio/regions.h"
#include "settings/input_error.h"
#include "settings/values.h"
#include "site/site.h"

namespace tovra::site {

namespace {

FilePlace PlaceOf(const YAML::Mark& m) {
    if (m.is_null()) {
        return {};
    }
    return FilePlace{m.line + 1, m.column + 1};
}

FilePlace PlaceOf(const YAML::Node& n) {
    return PlaceOf(n.Mark());
}

// The file part stays empty here; LoadSite adds it when the text came from a file.
[[noreturn]] void Fail(const YAML::Node& n, const std::string& message) {
    throw SiteError("", PlaceOf(n), message);
}

// Rejects a map or a list where one value is expected, naming the key that the caller passes in.
std::string Scalar(const YAML::Node& n, const std::string& key) {
    if (!n.IsScalar()) {
        Fail(n, key + ": must be a single value");
    }
    return n.Scalar();
}

// A value parser of settings/values.h, its InputError placed where the value stands.
template <typename F>
auto Placed(const YAML::Node& n, F&& parse) {
    // Only InputError is given a place; any other exception passes through unchanged. Fail never
    // returns, so the only value this yields is the one parse() returns.
    try {
        return parse();
    } catch (const InputError& e) {
        Fail(n, e.what());
    }
}

double Number(const YAML::Node& n, const std::string& key, double low, double high) {
    const std::string text = Scalar(n, key);
    return Placed(n, [&] { return ParseNumber(text, low, high, key); });
}

long long Integer(const YAML::Node& n, const std::string& key, long long low, long long high) {
    const std::string text = Scalar(n, key);
    return Placed(n, [&] { return ParseInteger(text, low, high, key); });
}

bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// The keys a map may have; any other is named with its place (a typo would otherwise be
// planned around silently).
void OnlyKeys(const YAML::Node& map, const std::set<std::string>& keys, const std::string& what) {
    // A key that is not a scalar becomes the empty string, which no key set holds, so it is
    // reported as unknown "". The known keys are listed in std::set order, which is sorted.
    for (const auto& item : map) {
        const std::string key = item.first.IsScalar() ? item.first.Scalar() : std::string();
        if (keys.count(key) == 0) {
            std::string known;
            for (const std::string& k : keys) {
                known += (known.empty() ? "" : ", ") + k;
            }
            Fail(item.first, "unknown key \"" + key + "\" in " + what + " (known: " + known + ")");
        }
    }
}

// The index is the entry's 0-based position in the groups list, used in messages such as
// "groups[2]".
Group ParseGroup(const YAML::Node& n, std::size_t index) {
    const std::string what = "groups[" + std::to_string(index) + "]";
    if (!n.IsMap()) {
        Fail(n, what +
                    ": must be a map with name, modules or node_ids, payload_bytes, "
                    "messages_per_hour");
    }
    // Unknown keys are checked before required ones, so a misspelt "modules" is named as unknown
    // rather than reported as missing.
    OnlyKeys(n,
             {"name", "modules", "node_ids", "payload_bytes", "messages_per_hour", "path_loss_db",
              "spreading_factor", "bandwidth", "net_id"},
             "a group");
    Group g;
    g.place = PlaceOf(n);
    if (!n["name"]) {
        Fail(n, what + ": name is missing");
    }
    g.name = Scalar(n["name"], "name");
    if (g.name.empty() || g.name.size() > 64 ||
        !std::all_of(g.name.begin(), g.name.end(), NameCharacter)) {
        Fail(n["name"],
             "name: must be 1 to 64 letters, digits, '-', '_' or '.' (got \"" + g.name + "\")");
    }
    const std::string in = " in group " + g.name;
    // node_ids is read before modules so that the two counts can be compared. Duplicates inside
    // this group are caught here; duplicates across groups are caught in CheckUniqueAcrossGroups.
    // The cast is safe because the range is 0 to 65535.
    if (const YAML::Node ids = n["node_ids"]) {
        if (!ids.IsSequence() || ids.size() == 0) {
            Fail(ids, "node_ids: must be a list of node ids" + in);
        }
        std::set<std::uint16_t> seen;
        for (const YAML::Node& id : ids) {
            const auto value = static_cast<std::uint16_t>(Integer(id, "node_ids", 0, 65535));
            if (!seen.insert(value).second) {
                Fail(id, "node_ids: " + std::to_string(value) + " is listed twice" + in);
            }
            g.node_ids.push_back(value);
        }
    }
    // With modules alone, the planner assigns the ids. With both keys, they must agree: modules 3
    // with node_ids [5, 6] fails. With node_ids alone, modules is the length of the list.
    if (const YAML::Node m = n["modules"]) {
        g.modules = static_cast<unsigned>(Integer(m, "modules", 1, 65535));
        if (!g.node_ids.empty() && g.node_ids.size() != g.modules) {
            Fail(m, "modules: " + std::to_string(g.modules) + " but node_ids lists " +
                        std::to_string(g.node_ids.size()) + in);
        }
    } else if (g.node_ids.empty()) {
        Fail(n, what + " (" + g.name + "): modules or node_ids is missing");
    } else {
        g.modules = static_cast<unsigned>(g.node_ids.size());
    }
    // A missing key has no node to point at, so the error is placed at the start of the group.
    for (const char* key : {"payload_bytes", "messages_per_hour"}) {
        if (!n[key]) {
            Fail(n, what + " (" + g.name + "): " + key + " is missing");
        }
    }
    g.payload_bytes = static_cast<unsigned>(Integer(n["payload_bytes"], "payload_bytes", 0, 255));
    g.messages_per_hour = Number(n["messages_per_hour"], "messages_per_hour", 0.0, 3.6e6);
    if (const YAML::Node p = n["path_loss_db"]) {
        g.path_loss_db = Number(p, "path_loss_db", 0.0, 250.0);
    }
    // The factor and bandwidth codes come from the settings parsers. When either is absent, the
    // planner is free to choose it.
    if (const YAML::Node sf = n["spreading_factor"]) {
        const std::string text = Scalar(sf, "spreading_factor");
        g.factor = Placed(sf, [&] { return ParseSpreadingFactor(text, "spreading_factor"); });
    }
    if (const YAML::Node bw = n["bandwidth"]) {
        const std::string text = Scalar(bw, "bandwidth");
        g.bandwidth = Placed(bw, [&] { return ParseBandwidth(text, "bandwidth"); });
    }
    if (const YAML::Node id = n["net_id"]) {
        g.net_id = static_cast<std::uint8_t>(Integer(id, "net_id", 0, 255));
    }
    return g;
}

// groups_node[i] matches groups[i] because ParseSite pushes one Group per list entry, in order, so
// errors can point back into the file. The first use of a name, node id or net id is kept and the
// second is reported. Net ids are compared only when the file gives them.
void CheckUniqueAcrossGroups(const YAML::Node& groups_node, const std::vector<Group>& groups) {
    std::set<std::string> names;
    std::set<std::uint16_t> ids;
    std::set<unsigned> nets;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        const YAML::Node n = groups_node[i];
        if (!names.insert(g.name).second) {
            Fail(n["name"], "name: group " + g.name + " is named twice");
        }
        for (std::size_t k = 0; k < g.node_ids.size(); ++k) {
            if (!ids.insert(g.node_ids[k]).second) {
                Fail(n["node_ids"][k], "node_ids: " + std::to_string(g.node_ids[k]) +
                                           " is used by another group too (node ids are "
                                           "unique on the site)");
            }
        }
        if (g.net_id && !nets.insert(*g.net_id).second) {
            Fail(n["net_id"], "net_id: " + std::to_string(*g.net_id) +
                                  " is given to another group too (each group has its own)");
        }
    }
}

}  // namespace

namespace {

std::string ErrorText(const std::string& file, FilePlace p, const std::string& m) {
    std::string text = file.empty() ? "" : file + ": ";
    if (p.line > 0) {
        text += "line " + std::to_string(p.line) + ", column " + std::to_string(p.column) + ": ";
    }
    return text + m;
}

}  // namespace

SiteError::SiteError(std::string f, FilePlace p, const std::string& m)
    : std::runtime_error(ErrorText(f, p, m)), place(p), file(std::move(f)), message(m) {}

Site ParseSite(const std::string& yaml_text) {
    YAML::Node root;
    try {
        root = YAML::Load(yaml_text);
    } catch (const YAML::ParserException& e) {
        // A YAML syntax error becomes a SiteError at the place where the yaml-cpp parser stopped.
        throw SiteError("", PlaceOf(e.mark), e.msg);
    }
    if (!root.IsMap()) {
        throw SiteError("", PlaceOf(root), "a site file is a map with region and groups");
    }
    OnlyKeys(root,
             {"region", "groups", "tx_power_dbm", "tx_antenna_gain_dbi", "rx_antenna_gain_dbi",
              "cable_loss_db", "margin_db", "frequencies_mhz"},
             "the site");
    Site site;
    const YAML::Node region = root["region"];
    if (!region) {
        Fail(root, "region is missing (one of " + radio::RegionNames() + ")");
    }
    const radio::Region* r = radio::FindRegion(Scalar(region, "region"));
    if (r == nullptr) {
        Fail(region,
             "region: unknown \"" + region.Scalar() + "\" (one of " + radio::RegionNames() + ")");
    }
    // The name is stored as the region table spells it, not as the file wrote it.
    site.region = std::string(r->name);

    if (const YAML::Node p = root["tx_power_dbm"]) {
        site.tx_power_dbm = Number(p, "tx_power_dbm", -30.0, 40.0);
    }
    if (const YAML::Node p = root["tx_antenna_gain_dbi"]) {
        site.tx_antenna_gain_dbi = Number(p, "tx_antenna_gain_dbi", -30.0, 40.0);
    }
    if (const YAML::Node p = root["rx_antenna_gain_dbi"]) {
        site.rx_antenna_gain_dbi = Number(p, "rx_antenna_gain_dbi", -30.0, 40.0);
    }
    if (const YAML::Node p = root["cable_loss_db"]) {
        site.cable_loss_db = Number(p, "cable_loss_db", 0.0, 40.0);
    }
    if (const YAML::Node p = root["margin_db"]) {
        site.margin_db = Number(p, "margin_db", 0.0, 60.0);
    }
    if (const YAML::Node f = root["frequencies_mhz"]) {
        if (!f.IsSequence() || f.size() == 0) {
            Fail(f, "frequencies_mhz: must be a list of frequencies in MHz");
        }
        std::set<double> seen;
        for (const YAML::Node& v : f) {
            const std::string text = Scalar(v, "frequencies_mhz");
            // Duplicates are compared as parsed values, so two spellings of the same frequency
            // count as one and are reported as listed twice.
            const double mhz = Placed(v, [&] { return ParseFrequency(text, "frequencies_mhz"); });
            if (!seen.insert(mhz).second) {
                Fail(v, "frequencies_mhz: " + text + " is listed twice");
            }
            site.frequencies_mhz.push_back(mhz);
        }
    }
    const YAML::Node groups = root["groups"];
    if (!groups) {
        Fail(root, "groups is missing");
    }
    // An empty list is refused in the same way as a value that is not a list.
    if (!groups.IsSequence() || groups.size() == 0) {
        Fail(groups, "groups: must be a list of at least one group");
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        site.groups.push_back(ParseGroup(groups[i], i));
    }
    // Per-group checks all run first, so a bad value in any group is reported before a name
    // duplicated across groups.
    CheckUniqueAcrossGroups(groups, site.groups);
    return site;
}

Site LoadSite(const std::string& path) {
    // The file is opened in binary mode so its bytes reach yaml-cpp unchanged.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SiteError(path, {}, "cannot be read");
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return ParseSite(text.str());
    } catch (const SiteError& e) {
        // The place and message are kept and only the path is added, so what() gains a "path: "
        // prefix.
        throw SiteError(path, e.place, e.message);
    }
}

}  // namespace tovra::site
