#pragma once

// A site as a person writes it: one region, groups of modules that each form a link, and
// what the link budget needs. Read from YAML (yaml-cpp); every value checked, every error
// naming its line and column. Pure: no ports, no files but the one read by LoadSite.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra::site {

// The fading margin and transmit power a site file gets when it names none.
inline constexpr double kDefaultSiteMarginDb = 10.0;
inline constexpr double kDefaultTxPowerDbm = 14.0;

// Where a value stands in the file: 1-based, as editors count.
struct FilePlace {
    int line = 0;
    int column = 0;
};

struct Group {
    std::string name;                       // letters, digits, '-', '_' and '.'; unique on the site
    FilePlace place;                        // where the group's entry starts
    unsigned modules = 0;                   // how many; the size of node_ids when those are given
    std::vector<std::uint16_t> node_ids;    // given by the file, or empty: the planner assigns
    unsigned payload_bytes = 0;             // 0..255 per message
    double messages_per_hour = 0.0;         // per module
    std::optional<double> path_loss_db;     // nothing: no link budget to meet
    std::optional<std::uint8_t> factor;     // fixed spreading factor code 7..12
    std::optional<std::uint8_t> bandwidth;  // fixed bandwidth code 6..9
    std::optional<std::uint8_t> net_id;     // fixed net id
};

struct Site {
    std::string region;  // as the region table spells it ("EU868")
    std::vector<Group> groups;
    double tx_power_dbm = kDefaultTxPowerDbm;  // conducted, at the antenna port
    double tx_antenna_gain_dbi = 0.0;
    double rx_antenna_gain_dbi = 0.0;
    double cable_loss_db = 0.0;  // at each end
    double margin_db = kDefaultSiteMarginDb;
    std::vector<double> frequencies_mhz;  // empty: any channel the region allows
};

// A file that cannot be read or a value that makes no sense. what(): "site.yaml: line 4,
// column 7: ...", without the file for text parsed by ParseSite and without a place when the
// file itself cannot be read.
class SiteError : public std::runtime_error {
  public:
    SiteError(std::string file, FilePlace place, const std::string& message);
    FilePlace place;      // line 0: no place
    std::string file;     // empty: text, not a file
    std::string message;  // without the file and place
};

// Parses and checks YAML text. Throws SiteError.
Site ParseSite(const std::string& yaml_text);
// Reads and parses a file. Throws SiteError.
Site LoadSite(const std::string& path);

}  // namespace tovra::site
