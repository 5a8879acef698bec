#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "fleet/module_session.h"
#include "fleet/stop_source.h"

namespace tovra {

// A site's traffic: every module of every group sends numbered messages at random moments
// (a Poisson process at its rate), and every module of the site is listened to, so that
// each message is looked for at the other modules of its group and a message heard in
// another group shows.
struct SiteTestGroup {
    std::string name;
    std::vector<std::string> ports;    // one per module
    double messages_per_second = 0.0;  // per module
    std::size_t message_bytes = 9;     // radio::kSmallestMessage..kLargestMessage
};

struct SiteTestPlan {
    std::vector<SiteTestGroup> groups;
    std::chrono::nanoseconds duration{std::chrono::seconds(60)};
    // After the last message: how long the rest may take to arrive.
    std::chrono::milliseconds linger{3000};
    LineSettings line;
    unsigned seed = 1;  // of the moments the messages are sent at
};

struct SiteGroupTally {
    std::string name;
    std::size_t sent = 0;       // messages its modules sent
    std::size_t received = 0;   // heard intact by every other module of the group
    std::size_t lost = 0;       // sent - received; both 0 in a group of one module
    std::size_t crossed = 0;    // messages of other groups its modules heard
    std::size_t broken = 0;     // broken messages its modules heard
    std::size_t listeners = 0;  // modules - 1: who hears each of its messages
};

// The most messages one run can tell apart: numbers are 16 bits, shared by the modules.
std::size_t SiteTestMessageCapacity(std::size_t modules);

// Runs the plan; tallies has one entry per group, in order. Ends early, with what was
// counted, when stop is requested. False when a port cannot be opened or written, with
// the reason in error.
bool RunSiteTest(const SiteTestPlan& plan, std::vector<SiteGroupTally>& tallies,
                 const StopSource& stop, std::string& error);

}  // namespace tovra
