#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "fleet/port_writer.h"
#include "fleet/stop_source.h"
#include "protocol/units.h"
#include "sim/simulated_module.h"

namespace tovra {
namespace {

class Quiet : public Diagnostics {
  public:
    void Note(const std::string&) override {}
};

// The kind of failure is what the window branches on (a time-out has its own panel and
// explanation), so each way a write ends must give its own.
struct FailureCase {
    std::string name;
    sim::Faults faults;
    bool no_port = false;     // a port name that names nothing
    bool decline = false;     // the gate before the Write All says no
    bool stop_first = false;  // the run is stopped before it starts
    PortState state;
    WriteFailure failure;
    bool write_sent;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

sim::Faults Make(void (*set)(sim::Faults&)) {
    sim::Faults f;
    set(f);
    return f;
}

class WriteFailureKind : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WriteFailureKind, EachEndHasItsKind) {
    const FailureCase& c = GetParam();
    sim::SimulatedModule module(InitialWindowSettings(), c.faults);
    ASSERT_TRUE(module.Start());
    Quiet quiet;
    StopSource stop;
    if (c.stop_first) {
        stop.Request(2);
    }
    WritePlan plan;
    plan.port.timeout = std::chrono::milliseconds(400);
    plan.change.power = 5;
    WriteHooks hooks{quiet, stop};
    PortResult result;
    result.port = c.no_port ? std::string("/nonexistent/tovra-port") : module.PortPath();
    WriteGate gate;
    if (c.decline) {
        gate = [](const PortResult&) { return std::optional<std::string>("claimed elsewhere"); };
    }
    PortWriter(plan, hooks, result, gate).Run();
    EXPECT_EQ(result.state, c.state) << result.error;
    EXPECT_EQ(result.failure, c.failure) << result.error;
    EXPECT_EQ(result.write_sent, c.write_sent) << result.error;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WriteFailureKind,
    ::testing::Values(
        FailureCase{
            "verified", {}, false, false, false, PortState::Verified, WriteFailure::None, true},
        FailureCase{"read_unanswered", Make([](sim::Faults& f) { f.no_reply = true; }), false,
                    false, false, PortState::Failed, WriteFailure::TimedOut, false},
        FailureCase{"write_unanswered", Make([](sim::Faults& f) { f.no_write_reply = true; }),
                    false, false, false, PortState::Failed, WriteFailure::TimedOut, true},
        FailureCase{"broken_replies", Make([](sim::Faults& f) { f.bad_checksum = true; }), false,
                    false, false, PortState::Failed, WriteFailure::RequestFailed, false},
        FailureCase{
            "no_port", {}, true, false, false, PortState::Failed, WriteFailure::CannotOpen, false},
        FailureCase{
            "declined", {}, false, true, false, PortState::Failed, WriteFailure::Declined, false},
        FailureCase{"stopped",
                    {},
                    false,
                    false,
                    true,
                    PortState::Interrupted,
                    WriteFailure::Interrupted,
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tovra
