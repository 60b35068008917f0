#pragma once

// The J1939 network layer's reading of a 29-bit CAN identifier, which differs
// from the codec's arithmetic in one place: a PDU1 identifier's PDU Specific is
// its destination address and no part of the PGN.
//
//   PDU Format < 240 (PDU1)   PDU Specific is the destination address; the
//                             PGN's low byte is 0
//   PDU Format >= 240 (PDU2)  PDU Specific is the group extension and belongs
//                             to the PGN; the frame is broadcast, with no
//                             destination address

#include <cstdint>
#include <optional>

#include "varnock/IdentifierCodec.h"

namespace varnock {

inline constexpr std::uint32_t kCanIdMask29 = 0x1FFFFFFF;
inline constexpr std::int32_t kFirstPdu2Format = 240;

constexpr bool IsPdu1Format(std::int32_t pduFormat) noexcept {
    return pduFormat < kFirstPdu2Format;
}

struct J1939Identifier {
    std::uint8_t Priority;
    std::uint8_t ExtDataPage;
    std::uint8_t DataPage;
    std::uint8_t PduFormat;
    std::uint8_t PduSpecific;
    std::uint8_t SourceAddress;
    std::optional<std::uint8_t> DestinationAddress;  // PDU1 only
    std::int32_t Pgn;
    friend constexpr bool operator==(const J1939Identifier&, const J1939Identifier&) = default;
};

// Bits above the 29 of an extended identifier are ignored.
constexpr J1939Identifier DecodeJ1939(std::uint32_t canId) noexcept {
    const CanIdFields id = SplitCanId(static_cast<std::int32_t>(canId & kCanIdMask29));
    const PgnFields pgn = SplitPgn(id.Pgn);
    const bool pdu1 = IsPdu1Format(pgn.PduFormat);
    const auto byte = [](std::int32_t field) { return static_cast<std::uint8_t>(field); };
    return {
        byte(id.Priority),
        byte(pgn.ExtDataPage),
        byte(pgn.DataPage),
        byte(pgn.PduFormat),
        byte(pgn.PduSpecific),
        byte(id.SourceAddress),
        pdu1 ? std::optional<std::uint8_t>(byte(pgn.PduSpecific)) : std::nullopt,
        pdu1 ? ComposePgn(pgn.ExtDataPage, pgn.DataPage, pgn.PduFormat, 0) : id.Pgn,
    };
}

}  // namespace varnock
