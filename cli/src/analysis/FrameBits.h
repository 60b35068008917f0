#pragma once

// How many bits a frame takes on the wire, from its start-of-frame bit to
// the end of the interframe space after it: its fields, the stuff bits its
// own bit pattern makes the sender insert, and the 3 bits of intermission.
//
// The layout of the fields, the CRC and the stuffing rule are those of
// Bosch's CAN 2.0 (1991) and ISO 11898-1:2015, as Vector's e-learning pages
// on bit stuffing for CAN and CAN FD sum them up:
//
//   classic, 11-bit  SOF, identifier (11), RTR, IDE, r0, DLC (4)
//   classic, 29-bit  SOF, identifier A (11), SRR, IDE, identifier B (18), RTR, r1, r0, DLC (4)
//                    then the data (8 x bytes; none in a remote frame), CRC (15),
//                    CRC delimiter, ACK slot, ACK delimiter, EOF (7)
//   FD               SOF, identifier as above with RRS, IDE, FDF, res, BRS, ESI, DLC (4),
//                    the data, the stuff count (4) and CRC (17 up to 16 bytes, else 21)
//                    with a fixed stuff bit ahead and after every 4 bits, then as above
//
// Dominant bits are 0. A classic frame is stuffed from SOF to the end of the
// CRC: after five equal bits the sender inserts one of the other value,
// which counts towards the next five. The CRC is CRC-15 (polynomial 0x4599)
// over the unstuffed bits from SOF to the end of the data. An FD frame is
// stuffed so from SOF to the end of its data; its CRC field has fixed stuff
// bits only, so its length needs no CRC. The logs do not say whether an FD
// frame switched bit rate: BRS and ESI are taken as 0 and every bit counts
// at the bus's nominal rate (an upper bound on its time).

#include <array>
#include <cstdint>
#include <span>

namespace varnock::cli {

struct WireFrame {
    std::uint32_t Id = 0;  // 11 or 29 bits
    bool Extended = false;
    bool Remote = false;
    bool Fd = false;
    std::uint8_t Length = 0;  // the data length (a remote frame's requested length)
    std::span<const std::uint8_t> Data;
};

// The frame's bits from SOF to the end of the interframe space.
std::uint32_t FrameBits(const WireFrame& frame) noexcept;

// FrameBits() for a log's frames, which repeat a few identifiers: a classic
// frame's header (SOF to DLC) is stuffed and taken into the CRC once per
// identifier and DLC, in a small table of the headers seen last, and only
// the data and the CRC are counted for each frame.
class FrameBitCounter {
public:
    FrameBitCounter() noexcept;
    std::uint32_t Bits(const WireFrame& frame) noexcept;

    // A classic frame's header (SOF to DLC) stuffed and taken into the CRC,
    // which FrameBits() works out for each frame.
    struct Header {
        std::uint64_t Key = ~std::uint64_t{0};  // DLC, RTR, IDE, Id; none such at first
        std::uint16_t Crc = 0;                  // of the header
        std::uint8_t State = 0;                 // the stuffing after the header's last bit
        std::uint8_t Stuffed = 0;               // and the stuff bits the header made
        std::uint8_t Bits = 0;                  // the header's, SOF included
    };
    static constexpr std::size_t kHeaders = 256;
    std::array<Header, kHeaders> headers_;
};

// The CRC-15 of the first `count` bits of `bits`, taken from the top bit of
// bits[0] on (for the tests: a bit at a time, as the sender shifts it).
std::uint16_t CanCrc15(std::span<const std::uint8_t> bits, std::size_t count) noexcept;

}  // namespace varnock::cli
