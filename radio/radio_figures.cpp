#include "radio/radio_figures.h"

#include "radio/channel_rules.h"
#include "radio/sensitivity.h"

namespace tovra::radio {

RadioFigures FiguresOf(const RadioPlan& plan, const Region* region) {
    const Modulation& modulation = plan.modulation.value();
    RadioFigures f;
    f.empty = ComputeAirtime(modulation, plan.options, 0);
    f.bit_rate_bps = BitRateBps(modulation, plan.options);
    f.sensitivity_dbm = SensitivityDbm(modulation);
    f.datasheet_sensitivity_dbm = DatasheetSensitivityDbm(modulation);
    if (region != nullptr) {
        f.band = ApplicableBand(*region, plan.frequency_mhz);
    }
    if (f.band != nullptr) {
        f.transmission_limit_ms = TransmissionLimitMs(PlanRules(*region, plan));
    }
    for (const unsigned bytes : plan.payloads) {
        MessageFigures m;
        m.bytes = bytes;
        m.airtime = ComputeAirtime(modulation, plan.options, bytes);
        m.too_long = f.transmission_limit_ms && m.airtime.time_on_air_ms > *f.transmission_limit_ms;
        if (m.too_long) {
            m.per_hour = 0;
        } else if (f.band != nullptr) {
            m.per_hour = MessagesPerHour(*f.band, m.airtime.time_on_air_ms);
        }
        f.messages.push_back(m);
    }
    return f;
}

}  // namespace tovra::radio
