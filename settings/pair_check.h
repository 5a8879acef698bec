#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "protocol/module_settings.h"
#include "protocol/settings_field.h"
#include "settings/field_table.h"

namespace tovra {

// Each field's role between modules is in its row of the field table (PairRole).

// One module's settings as a source gives them: a profile gives only some fields.
struct PairSide {
    ModuleSettings settings{};
    std::vector<Field> fields;
};

struct PairRow {
    Field field = Field::Frequency;
    PairRole role = PairRole::MayDiffer;
    bool judged = false;    // at least two sides give the field
    bool all_equal = true;  // among the sides that give it, as the window shows them
};

struct PairVerdict {
    std::vector<PairRow> rows;      // every field, in the window's order
    std::vector<Field> mismatches;  // must-match fields that differ
    // Pairs of sides (indexes) with the same node id.
    std::vector<std::pair<std::size_t, std::size_t>> same_node_ids;
    bool Compatible() const { return mismatches.empty(); }
};

// Judges two or more modules. A field a side does not give is not judged between it and
// the others.
PairVerdict CheckPair(const std::vector<PairSide>& sides);

}  // namespace tovra
