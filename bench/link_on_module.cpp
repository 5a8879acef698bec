/*
 * Starts the simulated module, then opens the link on its port with notifications going to the
 * waiter. ok_ stays false if either step fails.
 */
#include "bench/link_on_module.h"

#include "protocol/units.h"

namespace tovra::bench {

LinkOnModule::LinkOnModule(const sim::Faults& faults) : module_(InitialWindowSettings(), faults) {
    if (!module_.Start()) {
        return;
    }
    link_.SetNotifyTarget(&waiter_, RegisterWindowMessage(kReplyMessageName));
    ok_ = link_.Open(module_.PortPath(), 9600, Parity::None);
}

bool LinkOnModule::ReadAllRoundTrip() {
    if (!link_.ReadAll()) {
        return false;
    }
    const auto code = waiter_.Next(kReplyDeadline);
    // An empty result means the deadline passed.
    return code && *code == kNotifyGood;
}

}  // namespace tovra::bench
