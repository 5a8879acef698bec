/*
 * Holds the JSON Schema of the site file as one raw string constant and hands it out as a view.
 * The constant has static storage, so the returned view stays valid for the whole run. The schema
 * rejects unknown keys at the top level and in each group, and requires a region and at least one
 * group. Each group needs a name, payload_bytes and messages_per_hour, plus modules or node_ids or
 * both. A spreading factor may be the code 7..12, the chip count 128..4096, or a string such as
 * "SF9". A bandwidth may be a number of kHz or a string with an optional "K" or "kHz".
 */
#include "site/site_schema.h"

namespace tovra::site {

namespace {

// Keep in step with site_parse.cpp: tests/site/site_schema_test.cpp compares their keys.
constexpr std::string_view kSchema = R"({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "title": "tovra-rf plan: a site file (YAML), groups of modules at one site in one region",
  "type": "object",
  "properties": {
    "region": {"type": "string", "description": "a region of tovra-rf regions, in any case"},
    "groups": {
      "type": "array",
      "minItems": 1,
      "items": {"$ref": "#/$defs/group"}
    },
    "tx_power_dbm": {"type": "number", "minimum": -30, "maximum": 40, "default": 14,
                     "description": "conducted, at the antenna port, for the link budget"},
    "tx_antenna_gain_dbi": {"type": "number", "minimum": -30, "maximum": 40, "default": 0},
    "rx_antenna_gain_dbi": {"type": "number", "minimum": -30, "maximum": 40, "default": 0},
    "cable_loss_db": {"type": "number", "minimum": 0, "maximum": 40, "default": 0,
                      "description": "at each end"},
    "margin_db": {"type": "number", "minimum": 0, "maximum": 60, "default": 10,
                  "description": "fading margin on top of each group's path loss"},
    "frequencies_mhz": {
      "type": "array",
      "minItems": 1,
      "uniqueItems": true,
      "items": {"type": "number", "minimum": 140, "maximum": 990},
      "description": "the only channel centres to use; without it, any the region allows"
    }
  },
  "required": ["region", "groups"],
  "additionalProperties": false,
  "$defs": {
    "group": {
      "type": "object",
      "properties": {
        "name": {"type": "string", "pattern": "^[A-Za-z0-9._-]{1,64}$"},
        "modules": {"type": "integer", "minimum": 1, "maximum": 65535},
        "node_ids": {
          "type": "array",
          "minItems": 1,
          "uniqueItems": true,
          "items": {"type": "integer", "minimum": 0, "maximum": 65535}
        },
        "payload_bytes": {"type": "integer", "minimum": 0, "maximum": 255},
        "messages_per_hour": {"type": "number", "minimum": 0, "maximum": 3600000,
                              "description": "per module"},
        "path_loss_db": {"type": "number", "minimum": 0, "maximum": 250},
        "spreading_factor": {
          "oneOf": [
            {"enum": [7, 8, 9, 10, 11, 12, 128, 256, 512, 1024, 2048, 4096]},
            {"type": "string", "pattern": "^([Ss][Ff])?(7|8|9|10|11|12)$"}
          ]
        },
        "bandwidth": {
          "oneOf": [
            {"enum": [62.5, 125, 250, 500]},
            {"type": "string", "pattern": "^(62\\.5|125|250|500)([Kk]|kHz)?$"}
          ]
        },
        "net_id": {"type": "integer", "minimum": 0, "maximum": 255}
      },
      "required": ["name", "payload_bytes", "messages_per_hour"],
      "anyOf": [{"required": ["modules"]}, {"required": ["node_ids"]}],
      "additionalProperties": false
    }
  }
}
)";

}  // namespace

// Returns a view of the constant, not a copy, so callers may keep it without owning anything. The
// text is only what editors and pre-checks see; ParseSite still checks what a schema cannot, so a
// file that passes here can still be refused there.
std::string_view SiteFileSchema() {
    return kSchema;
}

}  // namespace tovra::site
