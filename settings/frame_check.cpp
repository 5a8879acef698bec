#include "settings/frame_check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "protocol/frame.h"
#include "protocol/units.h"
#include "settings/hex.h"
#include "settings/settings_fields.h"
#include "settings/values.h"

namespace tovra {

namespace {

constexpr std::size_t kBlockStart = 8;

bool Sendable(const ModuleSettings& s) {
    return FindFrameBreaks(BuildWriteAllFrame(s)).empty();
}

// The fields whose bytes make up a pair; nothing when the pair takes in the checksum,
// which every field feeds.
std::optional<std::vector<Field>> FieldsOfPair(std::size_t at) {
    std::vector<Field> fields;
    for (const std::size_t i : {at, at + 1}) {
        if (i < kBlockStart || i >= kBlockStart + kSettingsBlockSize) {
            return std::nullopt;
        }
        const Field f = FieldAtBlockOffset(i - kBlockStart);
        if (std::find(fields.begin(), fields.end(), f) == fields.end()) {
            fields.push_back(f);
        }
    }
    return fields;
}

// The nearest values below and above the field's that make the frame sendable.
std::string WayOut(Field f, const ModuleSettings& s) {
    std::vector<std::string> found;
    auto search = [&](long long current, long long low, long long high, long long step, auto apply,
                      auto text) {
        for (const long long direction : {-1LL, 1LL}) {
            for (long long v = current + direction * step; v >= low && v <= high;
                 v += direction * step) {
                ModuleSettings t = s;
                apply(t, v);
                if (Sendable(t)) {
                    found.push_back(text(v));
                    break;
                }
            }
        }
    };
    switch (f) {
        case Field::Frequency: {
            const auto hundredths =
                static_cast<long long>(RoundToHundredths(s.RfFrequency) * 100.0 + 0.5);
            search(
                hundredths, static_cast<long long>(kMinFrequencyMHz * 100),
                static_cast<long long>(kMaxFrequencyMHz * 100), 1,
                [](ModuleSettings& t, long long v) {
                    t.RfFrequency = static_cast<double>(v) / 100.0;
                },
                [](long long v) { return FrequencyText(static_cast<double>(v) / 100.0); });
            break;
        }
        case Field::NodeId:
            search(
                NodeIdOf(s), 0, 65535, 1,
                [](ModuleSettings& t, long long v) { SetNodeId(t, static_cast<std::uint16_t>(v)); },
                [](long long v) { return "node id " + std::to_string(v); });
            break;
        case Field::NetId:
            search(
                s.NetID, 0, 255, 1,
                [](ModuleSettings& t, long long v) { t.NetID = static_cast<std::uint8_t>(v); },
                [](long long v) { return "net id " + std::to_string(v); });
            break;
        default:
            break;
    }
    if (found.empty()) {
        return "Change the " + std::string(FieldName(f)) + ".";
    }
    return "Try " + found.front() + (found.size() > 1 ? " or " + found.back() : "") + ".";
}

// The field to suggest another value for: the one with the most values to choose from.
Field FieldToChange(const std::vector<Field>& fields) {
    for (const Field f : {Field::Frequency, Field::NodeId, Field::NetId}) {
        if (std::find(fields.begin(), fields.end(), f) != fields.end()) {
            return f;
        }
    }
    return fields.front();
}

}  // namespace

std::optional<std::string> UnsendableReason(const ModuleSettings& s,
                                            std::span<const Field> decided) {
    const Frame23 frame = BuildWriteAllFrame(s);
    for (const FrameBreak& b : FindFrameBreaks(frame)) {
        const auto fields = FieldsOfPair(b.at);
        const bool all_decided = decided.size() == kFields.size();
        if (!all_decided) {
            if (!fields || !std::all_of(fields->begin(), fields->end(), [&](Field f) {
                    return std::find(decided.begin(), decided.end(), f) != decided.end();
                })) {
                continue;  // depends on a value not known yet
            }
        }
        std::string who;
        if (fields) {
            for (std::size_t i = 0; i < fields->size(); ++i) {
                const Field f = (*fields)[i];
                who += (i == 0 ? "" : " with ") + std::string(FieldName(f)) + " " + FieldText(f, s);
            }
        } else {
            who = "the checksum of these settings";
        }
        const std::string bytes = FormatHex(std::span<const std::uint8_t>(frame.data() + b.at, 2));
        const std::string effect = b.kind == FrameBreak::Kind::EarlyEnd
                                       ? "which ends the frame early"
                                       : "which restarts the frame";
        std::string text = who + " puts " + bytes + " into the Write All frame, " + effect +
                           ": the module could never receive these settings.";
        if (fields) {
            text += " " + WayOut(FieldToChange(*fields), s);
        }
        return text;
    }
    return std::nullopt;
}

}  // namespace tovra
