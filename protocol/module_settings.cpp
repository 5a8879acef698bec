/*
 * Maps ModuleSettings to and from the twelve-byte settings block, and copies settings while
 * keeping the target's version fields. The frequency passes through the register, so decoding an
 * encoded value need not give back the same MHz.
 */
#include "protocol/module_settings.h"

#include "protocol/frequency.h"

namespace tovra {

SettingsBlock EncodeSettingsBlock(const ModuleSettings& s) {
    const std::uint32_t reg = EncodeFrequency(s.RfFrequency);
    // Bytes 2..4 take register bits 23..0, high first; higher bits are dropped.
    return {s.McuBaudCode,
            s.McuParity,
            static_cast<std::uint8_t>(reg >> 16),
            static_cast<std::uint8_t>(reg >> 8),
            static_cast<std::uint8_t>(reg),
            s.RfFactor,
            s.RfMode,
            s.RfBw,
            s.CustID_H,
            s.CustID_L,
            s.NetID,
            s.Power};
}

// b must point to at least twelve readable bytes.
void DecodeSettingsBlock(const std::uint8_t* b, ModuleSettings& s) {
    s.McuBaudCode = b[0];
    s.McuParity = b[1];
    s.RfFrequency = DecodeFrequency(b[2], b[3], b[4]);
    s.RfFactor = b[5];
    s.RfMode = b[6];
    s.RfBw = b[7];
    s.CustID_H = b[8];
    s.CustID_L = b[9];
    s.NetID = b[10];
    s.Power = b[11];
}

void CopySettingsFields(const ModuleSettings& from, ModuleSettings& to) {
    // The version fields are saved and restored around the whole assignment, so only the ten
    // settings fields change.
    const std::uint8_t code = to.VersionCode;
    const std::uint8_t ready = to.VersionReady;
    to = from;
    to.VersionCode = code;
    to.VersionReady = ready;
}

}  // namespace tovra
