#pragma once

// What a radio plan gives on the air, as `tovra-rf airtime` and the window's tooltips show
// it: symbol time, bit rate, sensitivity, and per message size its time on the air and how
// many an hour the region's band allows.

#include <cstdint>
#include <optional>
#include <vector>

#include "radio/airtime.h"
#include "radio/region_check.h"
#include "radio/regions.h"

namespace tovra::radio {

// One message size.
struct MessageFigures {
    unsigned bytes = 0;
    Airtime airtime;
    bool too_long = false;  // longer than one transmission may last in the band
    // How many an hour the band allows: none (0) when one is too long, else as many as its
    // duty cycle allows; nothing where neither limits them (no band, or a band without both).
    std::optional<std::uint64_t> per_hour;
};

struct RadioFigures {
    Airtime empty;  // an empty packet: the symbol time and low-data-rate optimisation
    double bit_rate_bps = 0.0;
    double sensitivity_dbm = 0.0;
    std::optional<double> datasheet_sensitivity_dbm;  // where Semtech's datasheet gives one
    const SubBand* band = nullptr;                  // with a region: the band the frequency lies in
    std::optional<unsigned> transmission_limit_ms;  // with a band that limits it
    std::vector<MessageFigures> messages;           // one per payload of the plan
};

// The figures of a plan whose modulation is known (std::bad_optional_access otherwise);
// `region` may be null: no band then.
RadioFigures FiguresOf(const RadioPlan& plan, const Region* region);

}  // namespace tovra::radio
