// Simulated modules as radios on a shared air: who hears what, when, and what the air's
// faults do to it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "radio/module_radio.h"
#include "sim/air_station.h"
#include "sim/simulated_module.h"
#include "slave_port.h"
#include "support/temp_path.h"

namespace tovra::sim::test {
namespace {

using Clock = std::chrono::steady_clock;

// Fast settings: spreading factor 7 at 500 kHz, a few milliseconds on the air.
ModuleSettings Fast(std::uint8_t net_id = 1) {
    ModuleSettings s = InitialWindowSettings();
    s.RfFactor = 7;
    s.RfBw = 9;
    s.NetID = net_id;
    return s;
}

Bytes Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// Modules on an air of the test's own, each with the tool's end of its line open.
class Air : public ::testing::Test {
  protected:
    ~Air() override {
        for (auto& m : modules_) {
            m->Stop();
        }
        std::filesystem::remove_all(folder_);
    }

    SlavePort& Add(const ModuleSettings& settings, const Faults& faults = {}) {
        modules_.push_back(std::make_unique<SimulatedModule>(settings, faults));
        modules_.back()->SetAir(folder_);
        EXPECT_TRUE(modules_.back()->Start()) << modules_.back()->LastError();
        ports_.push_back(std::make_unique<SlavePort>(modules_.back()->PortPath()));
        return *ports_.back();
    }

    const std::string folder_ = testing::UniqueTempPath("air");
    std::vector<std::unique_ptr<SimulatedModule>> modules_;
    std::vector<std::unique_ptr<SlavePort>> ports_;
};

TEST_F(Air, ModulesTunedAlikeHearEachOtherAfterTheTimeOnAirAndNobodyHearsItself) {
    SlavePort& a = Add(Fast());
    SlavePort& b = Add(Fast());
    SlavePort& other_net = Add(Fast(2));
    const auto on_air = *radio::ModuleTimeOnAir(Fast(), 5);
    const auto sent = Clock::now();
    ASSERT_TRUE(a.Write(Text("hello")));
    EXPECT_EQ(b.ReadBytes(5), Text("hello"));
    EXPECT_GE(Clock::now() - sent, on_air);
    EXPECT_TRUE(a.Silent());
    EXPECT_TRUE(other_net.Silent());
}

// Only the link fields decide who hears whom: a module that differs in one of them hears
// nothing; one that differs in anything else hears all.
TEST_F(Air, OnlyTheLinkFieldsDecideWhoHears) {
    struct Case {
        const char* name;
        void (*change)(ModuleSettings&);
        bool hears;
    };
    const Case cases[] = {
        {"frequency", [](ModuleSettings& s) { s.RfFrequency += 1.0; }, false},
        {"spreading factor", [](ModuleSettings& s) { s.RfFactor = 8; }, false},
        {"bandwidth", [](ModuleSettings& s) { s.RfBw = 8; }, false},
        {"net id", [](ModuleSettings& s) { s.NetID = 9; }, false},
        {"power", [](ModuleSettings& s) { s.Power = s.Power == 1 ? 2 : 1; }, true},
        {"node id", [](ModuleSettings& s) { s.CustID_L = 42; }, true},
    };
    SlavePort& sender = Add(Fast());
    std::vector<SlavePort*> listeners;
    for (const Case& c : cases) {
        ModuleSettings s = Fast();
        c.change(s);
        listeners.push_back(&Add(s));
    }
    ASSERT_TRUE(sender.Write(Text("hi")));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].hears) {
            EXPECT_EQ(listeners[i]->ReadBytes(2), Text("hi")) << cases[i].name;
        } else {
            EXPECT_TRUE(listeners[i]->Silent()) << cases[i].name;
        }
    }
}

TEST_F(Air, RequestFramesAreAnsweredAndNeverSent) {
    SlavePort& a = Add(Fast());
    SlavePort& b = Add(Fast());
    const auto frame = BuildReadAllFrame();
    Bytes mixed = Text("ab");
    mixed.insert(mixed.end(), frame.begin(), frame.end());
    const Bytes tail = Text("cd");
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    ASSERT_TRUE(a.Write(mixed));
    EXPECT_EQ(a.ReadReply().outcome, testing::kSettings);
    EXPECT_EQ(b.ReadBytes(4), Text("abcd"));
    EXPECT_TRUE(b.Silent());
}

// A module cuts what it holds into packets of at most kMaxPacketBytes: the bytes arrive
// whole and in order all the same.
TEST_F(Air, MoreThanAPacketArrivesWholeAndInOrder) {
    SlavePort& a = Add(Fast());
    SlavePort& b = Add(Fast());
    Bytes data;
    for (std::size_t i = 0; i < 2 * kMaxPacketBytes + 10; ++i) {
        data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    ASSERT_TRUE(a.Write(data));
    EXPECT_EQ(b.ReadBytes(data.size()), data);
    EXPECT_EQ(modules_[0]->AirPacketsSent(), 3u);
}

TEST_F(Air, FaultsOfTheAir) {
    SlavePort& a = Add(Fast());
    SlavePort& lossy = Add(Fast(), {.air_loss = 1.0});
    SlavePort& corrupting = Add(Fast(), {.air_corrupt = 1.0});
    SlavePort& doubling = Add(Fast(), {.air_duplicate = 1.0});
    ASSERT_TRUE(a.Write(Text("hello")));
    const Bytes changed = corrupting.ReadBytes(5);
    ASSERT_EQ(changed.size(), 5u);
    EXPECT_NE(changed, Text("hello"));
    EXPECT_EQ(doubling.ReadBytes(10), Text("hellohello"));
    EXPECT_TRUE(lossy.Silent());
}

// A share of the packets, seeded: the same seed loses the same packets.
TEST_F(Air, TheSameSeedLosesTheSamePackets) {
    auto heard = [&](unsigned seed) {
        SlavePort& a = Add(Fast());
        SlavePort& b = Add(Fast(), {.air_loss = 0.5, .air_seed = seed});
        std::string pattern;
        for (char c = 'a'; c <= 'p'; ++c) {
            EXPECT_TRUE(a.Write({static_cast<std::uint8_t>(c)}));
            const Bytes got = b.ReadBytes(1, std::chrono::milliseconds(150));
            pattern += got.empty() ? '-' : static_cast<char>(got[0]);
        }
        return pattern;
    };
    const std::string first = heard(7);
    for (auto& m : modules_) {
        m->Stop();
    }
    const std::string second = heard(7);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find('-'), std::string::npos) << first;
    EXPECT_NE(first.find_first_not_of('-'), std::string::npos) << first;
}

}  // namespace
}  // namespace tovra::sim::test
