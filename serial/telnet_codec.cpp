#include "serial/telnet_codec.h"

namespace tovra::telnet {

std::vector<std::uint8_t> EscapeData(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> wire;
    wire.reserve(data.size() + 8);
    for (const std::uint8_t b : data) {
        wire.push_back(b);
        if (b == kIac) {
            wire.push_back(kIac);
        }
    }
    return wire;
}

std::size_t DataBytesIn(std::span<const std::uint8_t> data, std::size_t wire_bytes) {
    std::size_t count = 0;
    std::size_t used = 0;
    for (const std::uint8_t b : data) {
        used += b == kIac ? 2 : 1;
        if (used > wire_bytes) {
            break;
        }
        ++count;
    }
    return count;
}

std::vector<std::uint8_t> Negotiation(std::uint8_t command, std::uint8_t option) {
    return {kIac, command, option};
}

std::vector<std::uint8_t> ComPortRequest(ComPortCommand command,
                                         std::span<const std::uint8_t> value) {
    std::vector<std::uint8_t> out{kIac, kSb, kOptionComPort, static_cast<std::uint8_t>(command)};
    const std::vector<std::uint8_t> escaped = EscapeData(value);
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

void Decoder::Feed(const std::uint8_t* data, std::size_t size, DecoderSink& sink) {
    std::size_t run = 0;  // start of the current run of plain data bytes
    auto flush = [&](std::size_t end) {
        if (end > run) {
            sink.OnData(data + run, end - run);
        }
    };
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        switch (state_) {
            case State::Data:
                if (b != kIac) {
                    continue;  // plain data stays in the run
                }
                flush(i);
                state_ = State::Iac;
                break;
            case State::Iac:
                if (b == kIac) {
                    sink.OnData(&kIac, 1);  // an escaped 0xFF
                    state_ = State::Data;
                } else if (b >= kWill && b <= kDont) {
                    command_ = b;
                    state_ = State::Option;
                } else if (b == kSb) {
                    state_ = State::SbOption;
                } else {
                    state_ = State::Data;  // NOP, GA and the like carry nothing for us
                }
                break;
            case State::Option:
                sink.OnNegotiation(command_, b);
                state_ = State::Data;
                break;
            case State::SbOption:
                sb_option_ = b;
                sb_payload_.clear();
                state_ = b == kIac ? State::SbIac : State::SbData;
                break;
            case State::SbData:
                if (b == kIac) {
                    state_ = State::SbIac;
                } else if (sb_payload_.size() < kMaxSubnegotiation) {
                    sb_payload_.push_back(b);
                }
                break;
            case State::SbIac:
                if (b == kIac) {
                    if (sb_payload_.size() < kMaxSubnegotiation) {
                        sb_payload_.push_back(kIac);
                    }
                    state_ = State::SbData;
                } else {
                    // IAC SE ends it; anything else after IAC is a broken one, ended too.
                    if (b == kSe) {
                        sink.OnSubnegotiation(sb_option_, sb_payload_);
                    }
                    state_ = State::Data;
                }
                break;
        }
        run = i + 1;  // the byte was not data: the next run starts after it
    }
    if (state_ == State::Data) {
        flush(size);
    }
}

}  // namespace tovra::telnet
