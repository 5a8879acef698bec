// The channel on a network port, against a scripted server in this process: what a server
// can do that ser2net never does (apply another speed, refuse the option, flood), what
// ser2net does while another client holds its device (hang up at once), a stop in the
// middle of a connect or a negotiation, and data with 0xFF both ways.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "serial/telnet_codec.h"
#include "tests/serial/recording_channel.h"
#include "tests/serial/wait_until.h"
#include "tests/support/scripted_server.h"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace tn = telnet;

using testing::ScriptedServer;
using testing::UnansweredListener;

TEST(NetworkChannel, DataWithFfCrossesBothWaysOnce) {
    ScriptedServer server;
    server.Serve();
    test::RecordingChannel channel;
    ASSERT_TRUE(channel.Open(server.Url(), 9600, Parity::None)) << channel.LastError().message;
    const Bytes out{0xAF, 0xFF, 0x00, 0xFF, 0xFF, 0x0A};
    ASSERT_TRUE(channel.Write(out.data(), out.size()));
    EXPECT_TRUE(test::WaitUntil([&] { return server.Data() == out; }));
    server.SendRaw({0x01, tn::kIac, tn::kIac, 0x02});
    EXPECT_TRUE(test::WaitUntil([&] { return channel.Bytes() == Bytes{0x01, 0xFF, 0x02}; }));
}

TEST(NetworkChannel, ASpeedOtherThanAskedIsRefusedNamingBoth) {
    ScriptedServer server;
    server.applied_baud = 4800;
    server.Serve();
    test::RecordingChannel channel;
    EXPECT_FALSE(channel.Open(server.Url(), 9600, Parity::None));
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::UnsupportedSetting);
    EXPECT_NE(channel.LastError().message.find("applied speed 4800 instead of 9600"),
              std::string::npos)
        << channel.LastError().message;
}

TEST(NetworkChannel, AServerWithoutTheComPortOptionIsRefused) {
    ScriptedServer server;
    server.refuse_com_port = true;
    server.Serve();
    test::RecordingChannel channel;
    EXPECT_FALSE(channel.Open(server.Url(), 9600, Parity::None));
    EXPECT_NE(channel.LastError().message.find("refused the COM port option"), std::string::npos)
        << channel.LastError().message;
}

TEST(NetworkChannel, AClosedConnectionIsALostPort) {
    ScriptedServer server;
    server.Serve();
    test::RecordingChannel channel;
    ASSERT_TRUE(channel.Open(server.Url(), 9600, Parity::None)) << channel.LastError().message;
    server.Drop();
    EXPECT_TRUE(test::WaitUntil([&] { return channel.PortLostCount() == 1; }));
    EXPECT_EQ(channel.ReaderError().kind, SerialErrorKind::DeviceGone);
}

// Before the line is set up a server's bytes are held for the reader; a server that sends
// more than the reader's share is refused at once instead of held without bound.
TEST(NetworkChannel, AServerThatFloodsBeforeAgreeingIsRefused) {
    ScriptedServer server;
    server.manner = ScriptedServer::Manner::Flood;
    server.Serve();
    test::RecordingChannel channel;
    channel.SetOpenTimeout(60s);
    EXPECT_FALSE(channel.Open(server.Url(), 9600, Parity::None));
    EXPECT_EQ(channel.LastError().kind, SerialErrorKind::UnsupportedSetting);
    EXPECT_NE(
        channel.LastError().message.find("is not an RFC 2217 server: it sent more than 64 KiB"),
        std::string::npos)
        << channel.LastError().message;
    EXPECT_FALSE(channel.IsOpen());
}

// ser2net hangs up at once while another client holds the device, and for a moment after
// that client left; the open tries again within its time.
TEST(NetworkChannel, AServerThatHangsUpAFewTimesIsTriedAgain) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "socket://" : "rfc2217://");
        ScriptedServer server;
        server.hang_ups = 2;
        server.greeting = "Port already in use\r\n";
        server.Serve();
        test::RecordingChannel channel;
        channel.SetOpenTimeout(20s);
        ASSERT_TRUE(channel.Open(raw ? server.RawUrl() : server.Url(), 9600, Parity::None))
            << channel.LastError().message;
        EXPECT_EQ(server.Connections(), 3);
        // The words of the hung-up connections never reach the reader.
        server.SendRaw({0x01, 0x02});
        EXPECT_TRUE(test::WaitUntil([&] { return channel.ByteCount() == 2; }));
        EXPECT_EQ(channel.Bytes(), (Bytes{0x01, 0x02}));
    }
}

// Whether a hung-up connection's words were read before the hang-up is a matter of timing:
// the message keeps the words of an earlier try when the last try's were not seen.
TEST(NetworkChannel, AServerThatKeepsHangingUpSaysItsPortMayBeInUse) {
    const struct {
        bool raw;
        std::string greeting;
        int greetings;  // the hang-ups that say it
        std::chrono::milliseconds open_time;
        int least_tries;
        std::string says;
    } cases[] = {
        // Shorter than the first pause between tries: one try only.
        {false, "", 1000, 50ms, 1, "(1 try"},
        {true, "", 1000, 50ms, 1, "(1 try"},
        {false, "Port's device already in use\r\n", 1000, 50ms, 1,
         "(it said \"Port's device already in use\"; "},
        {true, "Port already in use\r\n", 1000, 50ms, 1, "(it said \"Port already in use\"; "},
        {false, "Port's device already in use\r\n", 1, 500ms, 2,
         "(it said \"Port's device already in use\"; "},
        {true, "Port's device already in use\r\n", 1, 500ms, 2,
         "(it said \"Port's device already in use\"; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raw ? "socket://" : "rfc2217://") + c.greeting + " said " +
                     std::to_string(c.greetings) + " times");
        ScriptedServer server;
        server.hang_ups = 1000;
        server.greeting = c.greeting;
        server.greetings = c.greetings;
        server.Serve();
        test::RecordingChannel channel;
        channel.SetOpenTimeout(c.open_time);
        EXPECT_FALSE(channel.Open(c.raw ? server.RawUrl() : server.Url(), 9600, Parity::None));
        EXPECT_GE(server.Connections(), c.least_tries);
        const SerialError e = channel.LastError();
        EXPECT_EQ(e.kind, SerialErrorKind::Busy);
        EXPECT_EQ(e.message.rfind("the server closed the connection: its serial port may be in use "
                                  "by another client ",
                                  0),
                  0u)
            << e.message;
        EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
    }
}

// A stop from another thread ends the open at once, wherever it waits: for the connection
// or for the server's answer. The open's own time is far longer than any test takes.
TEST(NetworkChannel, StopOpeningEndsAConnectAndANegotiation) {
    UnansweredListener unanswered;
    ScriptedServer silent;
    silent.manner = ScriptedServer::Manner::Silent;
    silent.Serve();
    for (const std::string& url :
         {unanswered.Url("socket"), unanswered.Url("rfc2217"), silent.Url()}) {
        SCOPED_TRACE(url);
        test::RecordingChannel channel;
        channel.SetOpenTimeout(3600s);
        auto opened =
            std::async(std::launch::async, [&] { return channel.Open(url, 9600, Parity::None); });
        ASSERT_EQ(opened.wait_for(200ms), std::future_status::timeout) << "it did not wait";
        channel.StopOpening();
        EXPECT_FALSE(opened.get());
        EXPECT_NE(channel.LastError().message.find("was stopped"), std::string::npos)
            << channel.LastError().message;
    }
}

}  // namespace
}  // namespace tovra
