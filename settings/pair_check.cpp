#include "settings/pair_check.h"

#include <algorithm>

#include "settings/settings_fields.h"

namespace tovra {

namespace {
bool Gives(const PairSide& side, Field f) {
    return std::find(side.fields.begin(), side.fields.end(), f) != side.fields.end();
}
}  // namespace

PairVerdict CheckPair(const std::vector<PairSide>& sides) {
    PairVerdict verdict;
    for (const Field f : kFields) {
        PairRow row{f, RowOf(f).pair_role, false, true};
        std::size_t giving = 0;
        for (std::size_t i = 0; i < sides.size(); ++i) {
            if (!Gives(sides[i], f)) {
                continue;
            }
            ++giving;
            for (std::size_t j = i + 1; j < sides.size(); ++j) {
                if (!Gives(sides[j], f)) {
                    continue;
                }
                const bool equal = FieldEqual(f, sides[i].settings, sides[j].settings);
                row.all_equal = row.all_equal && equal;
                if (equal && row.role == PairRole::ShouldDiffer) {
                    verdict.same_node_ids.emplace_back(i, j);
                }
            }
        }
        row.judged = giving >= 2;
        if (row.role == PairRole::MustMatch && !row.all_equal) {
            verdict.mismatches.push_back(f);
        }
        verdict.rows.push_back(row);
    }
    return verdict;
}

}  // namespace tovra
