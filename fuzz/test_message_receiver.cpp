// Feeds arbitrary byte streams to the link test's message finder and checks after every
// byte: a good message is exactly the last bytes of the stream and is what the encoder
// makes for its sequence number and size; nothing reported is longer than a message can
// be; stray bytes are only ever counted up.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/invariant.h"
#include "radio/test_message.h"

using tovra::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovra::radio::TestMessageReceiver rx;
    std::size_t stray = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const auto outcome = rx.OnByte(data[i]);
        if (rx.StrayBytes() < stray) {
            Fail("stray bytes counted down", i);
        }
        stray = rx.StrayBytes();
        if (!outcome) {
            continue;
        }
        if (outcome->size > tovra::radio::kLargestMessage) {
            Fail("an outcome longer than the longest message", i);
        }
        if (outcome->kind != tovra::radio::MessageOutcome::Kind::Good) {
            continue;
        }
        const std::size_t n = outcome->size;
        if (n < tovra::radio::kSmallestMessage || n > i + 1) {
            Fail("a good message of an impossible size", i);
        }
        const auto expected = tovra::radio::EncodeTestMessage(outcome->sequence, n);
        if (!std::equal(expected.begin(), expected.end(), data + (i + 1 - n))) {
            Fail("a good message that is not the encoder's", i);
        }
    }
    if (const auto end = rx.Finish();
        end && end->kind == tovra::radio::MessageOutcome::Kind::Good) {
        Fail("Finish reported a good message", size);
    }
    return 0;
}
