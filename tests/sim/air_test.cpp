// Simulated modules as radios on a shared air: who hears what, when, and what the air's
// faults do to it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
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

// Whether s differs from Fast() in a field that decides who hears whom.
bool TuningDiffers(const ModuleSettings& s) {
    const ModuleSettings f = Fast();
    return s.RfFrequency != f.RfFrequency || s.RfFactor != f.RfFactor || s.RfBw != f.RfBw ||
           s.NetID != f.NetID;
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

// Packets that overlap on the air: lost to everyone at one spreading factor and band
// (another net's too, though it is never delivered), heard at two spreading factors or on
// channels apart; and heard all the same by modules told the air has no collisions.
TEST_F(Air, OverlappingPacketsCollideOnlyAtOneSpreadingFactorAndBand) {
    struct Case {
        const char* name;
        void (*second)(ModuleSettings&);  // the second sender's settings, from Fast()
        bool collide;
    };
    const Case cases[] = {
        {"one channel", [](ModuleSettings&) {}, true},
        {"another net id", [](ModuleSettings& s) { s.NetID = 2; }, true},
        {"bands that overlap", [](ModuleSettings& s) { s.RfFrequency += 0.4; }, true},
        {"another spreading factor", [](ModuleSettings& s) { s.RfFactor = 8; }, false},
        {"channels apart", [](ModuleSettings& s) { s.RfFrequency += 0.6; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleSettings second = Fast();
        c.second(second);
        // Modules to hear each sender (the senders are busy sending), one without collisions.
        SlavePort& a = Add(Fast());
        SlavePort& b = Add(second);
        SlavePort& hears_a = Add(Fast());
        SlavePort& hears_b = Add(second);
        Faults no_collisions;
        no_collisions.air_collisions = false;
        SlavePort& deaf_to_collisions = Add(Fast(), no_collisions);
        // A long packet each, written together: their times on air overlap by far.
        const Bytes one(40, 'a');
        const Bytes two(40, 'b');
        ASSERT_TRUE(a.Write(one));
        ASSERT_TRUE(b.Write(two));
        if (c.collide) {
            EXPECT_TRUE(hears_a.Silent());
            EXPECT_TRUE(hears_b.Silent());
            EXPECT_GE(modules_[modules_.size() - 3]->AirPacketsCollided(), 1u);
        } else {
            EXPECT_EQ(hears_a.ReadBytes(one.size()), one);
            EXPECT_EQ(hears_b.ReadBytes(two.size()), two);
        }
        // It hears a's packet, and b's too when b is tuned as it is.
        const bool alike = TuningDiffers(second) == false;
        const Bytes all = deaf_to_collisions.ReadBytes(one.size() + (alike ? two.size() : 0));
        EXPECT_EQ(std::count(all.begin(), all.end(), 'a'), 40);
        EXPECT_EQ(all.size(), alike ? 80u : 40u);
        for (auto& m : modules_) {
            m->Stop();
        }
        modules_.clear();
        ports_.clear();
    }
}

// Packets one after the other on one channel do not collide, however close.
TEST_F(Air, PacketsInTurnDoNotCollide) {
    SlavePort& a = Add(Fast());
    SlavePort& b = Add(Fast());
    SlavePort& listener = Add(Fast());
    const Bytes one(20, 'a');
    const Bytes two(20, 'b');
    ASSERT_TRUE(a.Write(one));
    EXPECT_EQ(listener.ReadBytes(one.size()), one);
    ASSERT_TRUE(b.Write(two));
    EXPECT_EQ(listener.ReadBytes(two.size()), two);
    EXPECT_EQ(modules_[2]->AirPacketsCollided(), 0u);
}

// Sockets left by stations killed without a word, named as this process's would be: a new
// station joins all the same, and they are swept.
TEST_F(Air, StaleSocketsNeitherStopAStationNorStay) {
    std::filesystem::create_directories(folder_);
    for (int n = 0; n < 300; ++n) {
        const std::string path =
            folder_ + "/" + std::to_string(::getpid()) + "." + std::to_string(n);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // the file stays; nothing listens
    }
    SlavePort& a = Add(Fast());
    SlavePort& b = Add(Fast());
    ASSERT_TRUE(a.Write(Text("hello")));
    EXPECT_EQ(b.ReadBytes(5), Text("hello"));
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder_)) {
        ++left;
    }
    EXPECT_EQ(left, 2u) << "the two stations' own";
}

}  // namespace
}  // namespace tovra::sim::test
