#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovra::telnet {

// The telnet bytes a serial port server speaks (RFC 854), with the COM port option of
// RFC 2217. Pure: no sockets, no threads.
inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;

// COM port commands, client to server; the server answers with the command + 100.
enum class ComPortCommand : std::uint8_t {
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerAnswerOffset = 100;
// Values of the commands above.
inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kParityOdd = 2;
inline constexpr std::uint8_t kParityEven = 3;
inline constexpr std::uint8_t kStopBitsOne = 1;
inline constexpr std::uint8_t kControlNoFlowControl = 1;
inline constexpr std::uint8_t kControlDtrOff = 9;
inline constexpr std::uint8_t kControlRtsOff = 12;
inline constexpr std::uint8_t kPurgeBoth = 3;

// Data as it goes on the wire: every 0xFF doubled.
std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data);
// How many bytes of the original data the first `wire_bytes` escaped bytes carry whole.
std::size_t DataBytesIn(std::span<const std::uint8_t> data, std::size_t wire_bytes);

// IAC WILL/WONT/DO/DONT option.
std::vector<std::uint8_t> Negotiation(std::uint8_t command, std::uint8_t option);
// IAC SB COM-PORT-OPTION command value... IAC SE, the value escaped.
std::vector<std::uint8_t> ComPortRequest(ComPortCommand command,
                                         std::span<const std::uint8_t> value);

// What the decoder found in the bytes from the server.
class DecoderSink {
  public:
    virtual ~DecoderSink() = default;
    // A run of data bytes, in order, escapes already undone.
    virtual void OnData(const std::uint8_t* data, std::size_t size) = 0;
    // IAC WILL/WONT/DO/DONT option.
    virtual void OnNegotiation(std::uint8_t command, std::uint8_t option) = 0;
    // IAC SB option payload IAC SE.
    virtual void OnSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) = 0;
};

// Splits the server's byte stream into data and commands, as an explicit state machine
// that keeps its place across calls, so that any split of the stream gives the same result.
class Decoder {
  public:
    // A subnegotiation longer than this is cut; no COM port answer comes near it.
    static constexpr std::size_t kMaxSubnegotiation = 64;

    void Feed(const std::uint8_t* data, std::size_t size, DecoderSink& sink);

  private:
    enum class State { Data, Iac, Option, SbOption, SbData, SbIac };
    State state_ = State::Data;
    std::uint8_t command_ = 0;
    std::uint8_t sb_option_ = 0;
    std::vector<std::uint8_t> sb_payload_;
};

}  // namespace tovra::telnet
