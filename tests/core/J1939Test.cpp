#include "varnock/J1939.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "varnock/IdentifierCodec.h"

namespace varnock {
namespace {

// The decoding is constexpr: the Request to 0x21 holds at compile time too.
static_assert(DecodeJ1939(0x18EA21F9) == J1939Identifier{6, 0, 0, 0xEA, 0x21, 0xF9, 0x21, 59904});

struct DecodeCase {
    std::uint32_t CanId;
    J1939Identifier Want;
};

constexpr std::optional<std::uint8_t> kGlobal = std::nullopt;

const DecodeCase kCases[] = {
    // Request 59904 to 0x21 from the service tool 0xF9
    {0x18EA21F9, {6, 0, 0, 0xEA, 0x21, 0xF9, 0x21, 59904}},
    // The corners of PDU1 and PDU2: PF 0 and 239, 240 and 255
    {0x00001234, {0, 0, 0, 0x00, 0x12, 0x34, 0x12, 0}},
    {0x18EFFF00, {6, 0, 0, 0xEF, 0xFF, 0x00, 0xFF, 61184}},
    {0x0CF00400, {3, 0, 0, 0xF0, 0x04, 0x00, kGlobal, 61444}},
    {0x1CFFFFFE, {7, 0, 0, 0xFF, 0xFF, 0xFE, kGlobal, 65535}},
    // Data Page alone, Extended Data Page alone, both, in PDU1 and PDU2
    {0x19FE1000, {6, 0, 1, 0xFE, 0x10, 0x00, kGlobal, 130576}},
    {0x01EA0017, {0, 0, 1, 0xEA, 0x00, 0x17, 0x00, 125440}},
    {0x02F00400, {0, 1, 0, 0xF0, 0x04, 0x00, kGlobal, 192516}},
    {0x02EF0500, {0, 1, 0, 0xEF, 0x05, 0x00, 0x05, 192256}},
    {0x03EA21F9, {0, 1, 1, 0xEA, 0x21, 0xF9, 0x21, 256512}},
    {0x1FFFFFFF, {7, 1, 1, 0xFF, 0xFF, 0xFF, kGlobal, 262143}},
    // Bits above the 29 are no part of the identifier
    {0xFFFFFFFF, {7, 1, 1, 0xFF, 0xFF, 0xFF, kGlobal, 262143}},
    {0xE0000000 | 0x18EA21F9, {6, 0, 0, 0xEA, 0x21, 0xF9, 0x21, 59904}},
};

TEST(J1939Test, DecodesKnownIdentifiers) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "CAN id 0x" << std::hex << c.CanId);
        const J1939Identifier got = DecodeJ1939(c.CanId);
        EXPECT_EQ(got.Priority, c.Want.Priority);
        EXPECT_EQ(got.ExtDataPage, c.Want.ExtDataPage);
        EXPECT_EQ(got.DataPage, c.Want.DataPage);
        EXPECT_EQ(got.PduFormat, c.Want.PduFormat);
        EXPECT_EQ(got.PduSpecific, c.Want.PduSpecific);
        EXPECT_EQ(got.SourceAddress, c.Want.SourceAddress);
        EXPECT_EQ(got.DestinationAddress, c.Want.DestinationAddress);
        EXPECT_EQ(got.Pgn, c.Want.Pgn);
    }
}

// Nothing is lost: the PGN with the destination address in its low byte, the
// priority and the source address compose the identifier again, and only a
// PDU1 PGN has a destination address and a zero low byte.
TEST(J1939Test, DecodedFieldsComposeTheIdentifierAgain) {
    int failures = 0;
    for (std::uint32_t id = 0; id <= kCanIdMask29; id += 4099) {
        const J1939Identifier d = DecodeJ1939(id);
        const bool pdu1 = d.PduFormat < 240;
        const std::int32_t pgnWithDa = d.Pgn + d.DestinationAddress.value_or(0);
        const bool ok =
            ComposeCanId(d.Priority, pgnWithDa, d.SourceAddress) == static_cast<std::int32_t>(id) &&
            d.DestinationAddress.has_value() == pdu1 && (!pdu1 || d.Pgn % 256 == 0) &&
            ComposePgn(d.ExtDataPage, d.DataPage, d.PduFormat, d.PduSpecific) == pgnWithDa;
        if (!ok && ++failures <= 5) ADD_FAILURE() << "CAN id 0x" << std::hex << id;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace varnock
