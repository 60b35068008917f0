#pragma once

// The arithmetic between the six fields of a J1939 identifier, its 18-bit
// Parameter Group Number and the 29-bit CAN identifier.
//
//   CAN identifier  bits 28-26 Priority | 25 Extended Data Page | 24 Data Page |
//                   23-16 PDU Format | 15-8 PDU Specific | 7-0 Source Address
//   PGN             bits 25-8 of the CAN identifier
//
// The PDU Specific byte always belongs to the PGN, whatever the PDU Format.
// Operands within their ranges give the exact J1939 results; any other operand
// gives a defined result (bits are combined modulo 2^32, divisions truncate
// toward zero), never undefined behaviour.

#include <cstdint>

namespace varnock {

struct CanIdFields {
    std::int32_t Pgn;
    std::int32_t Priority;
    std::int32_t SourceAddress;
    friend constexpr bool operator==(const CanIdFields&, const CanIdFields&) = default;
};

struct PgnFields {
    std::int32_t ExtDataPage;
    std::int32_t DataPage;
    std::int32_t PduFormat;
    std::int32_t PduSpecific;
    friend constexpr bool operator==(const PgnFields&, const PgnFields&) = default;
};

namespace codec_detail {
constexpr std::uint32_t Shifted(std::int32_t value, int bits) noexcept {
    return static_cast<std::uint32_t>(value) << bits;
}
}  // namespace codec_detail

constexpr std::int32_t ComposePgn(std::int32_t extDataPage, std::int32_t dataPage,
                                  std::int32_t pduFormat, std::int32_t pduSpecific) noexcept {
    using codec_detail::Shifted;
    return static_cast<std::int32_t>(Shifted(extDataPage, 17) | Shifted(dataPage, 16) |
                                     Shifted(pduFormat, 8) | Shifted(pduSpecific, 0));
}

// The PGN is not cut to 18 bits here: within range it needs no cutting.
constexpr std::int32_t ComposeCanId(std::int32_t priority, std::int32_t pgn,
                                    std::int32_t sourceAddress) noexcept {
    using codec_detail::Shifted;
    return static_cast<std::int32_t>(Shifted(priority, 26) | Shifted(pgn, 8) |
                                     Shifted(sourceAddress, 0));
}

constexpr CanIdFields SplitCanId(std::int32_t canId) noexcept {
    return {(canId / 256) & 0x3FFFF, (canId / 67108864) & 7, canId & 255};
}

constexpr PgnFields SplitPgn(std::int32_t pgn) noexcept {
    return {(pgn / 131072) & 1, (pgn / 65536) & 1, (pgn / 256) & 255, pgn & 255};
}

}  // namespace varnock
