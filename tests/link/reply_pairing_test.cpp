// Which request each received frame answers, and what the line's echo is learned to be,
// over scripted exchanges: the frames a module and an echoing line produce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/reply_pairing.h"
#include "protocol/frame.h"
#include "protocol/units.h"

namespace tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Role = ReplyPairing::Role;

// Copies a fixed-size built request into a vector, so requests and the BuildFrame replies below
// compare as the same Bytes type.
template <std::size_t N>
Bytes B(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

const Bytes kReadAll = B(BuildReadAllFrame());
const Bytes kWriteAll = B(BuildWriteAllFrame(InitialWindowSettings()));
const Bytes kVersionRead = B(BuildVersionReadFrame());
const Bytes kVersionWrite1 = B(BuildVersionWriteFrame(1));
// A module's replies: the settings for Read All; Write All and a v1.7 version read are
// answered with exactly the request's bytes.
const Bytes kSettingsReply =
    BuildFrame(kRequestHeader, Command::ReadAll, EncodeSettingsBlock(InitialWindowSettings()));
// A VersionRead reply with a two-byte payload; the table expects it to be taken for a reply and to
// show that the line does not echo.
const Bytes kVersion18Reply = [] {
    const std::uint8_t payload[] = {1, 0};
    return BuildFrame(kRequestHeader, Command::VersionRead, payload);
}();
// A Read All frame whose payload is not an encoded settings block; the table still expects it to
// answer a Read All request.
const Bytes kShortReply = [] {
    const std::uint8_t payload[] = {4, 0, 0x6C};
    return BuildFrame(kRequestHeader, Command::ReadAll, payload);
}();
// Flips bit 0 of the third byte from the end of a valid settings reply. The receiver still
// completes the frame, but pairing must classify it as ChecksumError and pair nothing.
const Bytes kBroken = [] {
    Bytes f = kSettingsReply;
    f[f.size() - 3] ^= 0x01;
    return f;
}();

// One step: a request sent, or a frame received and what it must be taken for.
struct Step {
    // When true, the frame goes to OnSent. When false, it is fed through a receiver and its role
    // is checked; role is ignored for sent steps.
    bool sent;
    Bytes frame;
    Role role = Role::Reply;
};
Step Sent(const Bytes& f) {
    return {true, f};
}
Step Got(const Bytes& f, Role r) {
    return {false, f, r};
}

struct PairingCase {
    std::string name;
    std::vector<Step> steps;
    // Compared with pairing.Echo() only after every step has run, so a case's intermediate echo
    // states are not checked.
    LineEcho echo;  // learned at the end
};

// Lets gtest print a failing case by its name instead of dumping its byte vectors.
void PrintTo(const PairingCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs a frame through a receiver, as the link does, and classifies the outcome.
Role Receive(ReplyPairing& pairing, const Bytes& frame) {
    // Each frame gets a fresh receiver, so only the pairing's state carries from one step to the
    // next.
    ReplyReceiver rx;
    for (const std::uint8_t b : frame) {
        // The first byte that completes a frame decides the result; any bytes after it are never
        // fed.
        if (const auto o = rx.OnByte(b)) {
            return pairing.Classify(*o);
        }
    }
    // A frame that never completes fails the test here, even when the step expected Unpaired.
    ADD_FAILURE() << "the frame did not complete";
    return Role::Unpaired;
}

class Pairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(Pairing, FramesAreTakenForWhatTheyAre) {
    // One pairing spans all the steps of a case, so the echo it learns and the requests still
    // outstanding carry forward. In two_read_alls_in_flight_on_an_echoing_line, two sends are met
    // by two echoes, then two replies.
    ReplyPairing pairing;
    int i = 0;
    for (const Step& step : GetParam().steps) {
        // Names the failing step's index, since several steps of a case may use the same frame.
        SCOPED_TRACE("step " + std::to_string(i++));
        if (step.sent) {
            pairing.OnSent(step.frame);
        } else {
            EXPECT_EQ(Receive(pairing, step.frame), step.role);
        }
    }
    // Unknown is expected where nothing showed either way, for example when the only received
    // frame was broken or unpaired.
    EXPECT_EQ(pairing.Echo(), GetParam().echo);
}

// Each case's name becomes its test name through the final lambda, so names must be unique and
// usable as gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, Pairing,
    ::testing::Values(
        PairingCase{"read_all_without_echo",
                    {Sent(kReadAll), Got(kSettingsReply, Role::Reply)},
                    LineEcho::None},
        PairingCase{"read_all_echo_passed_over",
                    {Sent(kReadAll), Got(kReadAll, Role::Echo), Got(kSettingsReply, Role::Reply)},
                    LineEcho::Echoes},
        PairingCase{
            "line_that_only_echoes", {Sent(kReadAll), Got(kReadAll, Role::Echo)}, LineEcho::Echoes},
        PairingCase{"identical_write_reply_after_its_echo",
                    {Sent(kReadAll), Got(kReadAll, Role::Echo), Got(kSettingsReply, Role::Reply),
                     Sent(kWriteAll), Got(kWriteAll, Role::Echo), Got(kWriteAll, Role::Reply)},
                    LineEcho::Echoes},
        PairingCase{
            "echoing_line_without_module_answers_nothing",
            {Sent(kReadAll), Got(kReadAll, Role::Echo), Sent(kWriteAll), Got(kWriteAll, Role::Echo),
             Sent(kVersionWrite1), Got(kVersionWrite1, Role::Echo)},
            LineEcho::Echoes},
        PairingCase{"identical_write_reply_without_echo",
                    {Sent(kReadAll), Got(kSettingsReply, Role::Reply), Sent(kWriteAll),
                     Got(kWriteAll, Role::Reply)},
                    LineEcho::None},
        PairingCase{
            "v17_version_reply_equals_its_request",
            {Sent(kReadAll), Got(kReadAll, Role::Echo), Got(kSettingsReply, Role::Reply),
             Sent(kVersionRead), Got(kVersionRead, Role::Echo), Got(kVersionRead, Role::Reply)},
            LineEcho::Echoes},
        // Before the line is known, a copy of a version request may be the module's answer;
        // a second copy shows the first was the echo.
        PairingCase{
            "unknown_line_second_identical_copy_is_the_echo",
            {Sent(kVersionRead), Got(kVersionRead, Role::Reply), Got(kVersionRead, Role::Echo)},
            LineEcho::Echoes},
        PairingCase{"version_reply_that_differs_tells_no_echo",
                    {Sent(kVersionRead), Got(kVersion18Reply, Role::Reply)},
                    LineEcho::None},
        PairingCase{"nothing_sent_nothing_paired",
                    {Got(kSettingsReply, Role::Unpaired)},
                    LineEcho::Unknown},
        PairingCase{"version_frame_does_not_answer_read_all",
                    {Sent(kReadAll), Got(kVersion18Reply, Role::Unpaired),
                     Got(kSettingsReply, Role::Reply)},
                    LineEcho::None},
        PairingCase{"settings_frame_does_not_answer_a_version_request",
                    {Sent(kVersionRead), Got(kSettingsReply, Role::Unpaired)},
                    LineEcho::Unknown},
        PairingCase{"broken_frame_is_reported_not_paired",
                    {Sent(kReadAll), Got(kBroken, Role::ChecksumError)},
                    LineEcho::Unknown},
        PairingCase{
            "two_read_alls_in_flight_on_an_echoing_line",
            {Sent(kReadAll), Sent(kReadAll), Got(kReadAll, Role::Echo), Got(kReadAll, Role::Echo),
             Got(kSettingsReply, Role::Reply), Got(kSettingsReply, Role::Reply)},
            LineEcho::Echoes},
        // A genuine reply to Read All never equals the request.
        PairingCase{"read_all_copy_on_a_line_known_not_to_echo",
                    {Sent(kReadAll), Got(kSettingsReply, Role::Reply), Sent(kReadAll),
                     Got(kReadAll, Role::Unpaired)},
                    LineEcho::None},
        PairingCase{"short_reply_answers_read_all",
                    {Sent(kReadAll), Got(kShortReply, Role::Reply)},
                    LineEcho::None}),
    [](const ::testing::TestParamInfo<PairingCase>& info) { return info.param.name; });

// After an echo has been learned for an outstanding Read All, Reset must return Echo to Unknown
// and drop that request. A settings reply that would otherwise answer it then comes back Unpaired.
TEST(Pairing, ResetForgetsTheLineAndTheRequests) {
    ReplyPairing pairing;
    pairing.OnSent(kReadAll);
    EXPECT_EQ(Receive(pairing, kReadAll), Role::Echo);
    pairing.Reset();
    EXPECT_EQ(pairing.Echo(), LineEcho::Unknown);
    EXPECT_FALSE(pairing.HaveRequest());
    EXPECT_EQ(Receive(pairing, kSettingsReply), Role::Unpaired);
}

}  // namespace
}  // namespace tovra
