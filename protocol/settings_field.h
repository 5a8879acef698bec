#pragma once

#include <array>
#include <cstddef>

namespace tovra {

// The nine settings a user sees, in the window's order; the node id is one field of two
// bytes.
enum class Field {
    Frequency,
    SpreadingFactor,
    Mode,
    Bandwidth,
    Power,
    NodeId,
    NetId,
    ModuleBaud,
    ModuleParity,
};
inline constexpr std::array<Field, 9> kFields{
    Field::Frequency, Field::SpreadingFactor, Field::Mode,       Field::Bandwidth,   Field::Power,
    Field::NodeId,    Field::NetId,           Field::ModuleBaud, Field::ModuleParity};

// The field a byte of the twelve-byte settings block belongs to (offset 0..11).
constexpr Field FieldAtBlockOffset(std::size_t offset) {
    constexpr std::array<Field, 12> kByOffset{
        Field::ModuleBaud, Field::ModuleParity,    Field::Frequency, Field::Frequency,
        Field::Frequency,  Field::SpreadingFactor, Field::Mode,      Field::Bandwidth,
        Field::NodeId,     Field::NodeId,          Field::NetId,     Field::Power};
    return kByOffset[offset < kByOffset.size() ? offset : kByOffset.size() - 1];
}

}  // namespace tovra
