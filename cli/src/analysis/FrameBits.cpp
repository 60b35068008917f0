#include "analysis/FrameBits.h"

#include <algorithm>
#include <array>

namespace varnock::cli {

namespace {

constexpr std::uint16_t kCrc15Polynomial = 0x4599;

// CRC-15 a byte at a time, the top bit first: the CRC of each byte's bits
// shifted in from a register of zeros.
constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 7;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x4000) != 0 ? (crc << 1) ^ kCrc15Polynomial : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc & 0x7FFF);
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

std::uint16_t CrcOfBytes(std::uint16_t crc, const std::uint8_t* bytes, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(((crc << 8) ^ kCrcTable[((crc >> 7) ^ bytes[i]) & 0xFF]) &
                                         0x7FFF);
    }
    return crc;
}

// The stuffing of a stream of bits, 8 at a time. The state after a bit is
// the value of the last bit on the wire and how many equal bits end the
// stream (1 to 4: at 5 a stuff bit of the other value starts a new run).
struct StuffStep {
    std::uint8_t State;  // last << 2 | (run - 1)
    std::uint8_t Stuffed;
};

constexpr StuffStep StepBit(StuffStep s, unsigned bit) {
    unsigned last = s.State >> 2;
    unsigned run = (s.State & 3u) + 1;
    if (bit == last) {
        ++run;
    } else {
        last = bit;
        run = 1;
    }
    if (run == 5) {
        ++s.Stuffed;
        last ^= 1u;
        run = 1;
    }
    s.State = static_cast<std::uint8_t>(last << 2 | (run - 1));
    return s;
}

constexpr std::array<std::array<StuffStep, 256>, 8> MakeStuffTable() {
    std::array<std::array<StuffStep, 256>, 8> table{};
    for (unsigned state = 0; state < 8; ++state) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            StuffStep s{static_cast<std::uint8_t>(state), 0};
            for (int bit = 7; bit >= 0; --bit) s = StepBit(s, (byte >> bit) & 1u);
            table[state][byte] = s;
        }
    }
    return table;
}
constexpr std::array<std::array<StuffStep, 256>, 8> kStuffTable = MakeStuffTable();

// Counts the stuff bits of the bits pushed after SOF.
class Stuffing {
public:
    // The low `count` bits of `bits`, the top one first; count <= 56.
    void Push(std::uint64_t bits, unsigned count) noexcept {
        pending_ = (pending_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
        held_ += count;
        while (held_ >= 8) {
            held_ -= 8;
            const StuffStep& s = kStuffTable[step_.State][(pending_ >> held_) & 0xFF];
            step_.State = s.State;
            step_.Stuffed = static_cast<std::uint8_t>(step_.Stuffed + s.Stuffed);
        }
        pending_ &= 0xFF;
    }
    void PushBytes(std::span<const std::uint8_t> bytes) noexcept {
        for (const std::uint8_t byte : bytes) Push(byte, 8);
    }
    // The stuff bits of everything pushed.
    unsigned Finish() noexcept {
        for (unsigned i = held_; i-- > 0;) step_ = StepBit(step_, (pending_ >> i) & 1u);
        held_ = 0;
        return step_.Stuffed;
    }

private:
    StuffStep step_{0, 0};  // after SOF: one dominant bit
    std::uint64_t pending_ = 0;
    unsigned held_ = 0;
};

constexpr unsigned kTrailerBits = 1 + 1 + 1 + 7;  // CRC delimiter, ACK slot and delimiter, EOF
constexpr unsigned kIntermissionBits = 3;

// The DLC of an FD frame's data length: 0 to 8 as they are, then 12, 16,
// 20, 24, 32, 48 and 64 bytes as 9 to 15 (a length between is padded up).
unsigned FdCode(unsigned length) noexcept {
    if (length <= 8) return length;
    constexpr std::array<unsigned, 7> kSizes = {12, 16, 20, 24, 32, 48, 64};
    unsigned code = 9;
    for (const unsigned size : kSizes) {
        if (length <= size) return code;
        ++code;
    }
    return 15;
}

unsigned FdBytes(unsigned code) noexcept {
    constexpr std::array<unsigned, 16> kBytes = {0, 1,  2,  3,  4,  5,  6,  7,
                                                 8, 12, 16, 20, 24, 32, 48, 64};
    return kBytes[code & 15];
}

std::uint32_t ClassicBits(const WireFrame& f) noexcept {
    const unsigned dlc = std::min<unsigned>(f.Length, 15);
    const std::size_t bytes = f.Remote ? 0 : std::min<std::size_t>({f.Length, 8, f.Data.size()});
    const unsigned rtr = f.Remote ? 1 : 0;
    // The header from SOF, with zeros above it to whole bytes: zeros ahead
    // of the bits leave a CRC that starts from zero as it is.
    std::uint64_t header;
    unsigned headerBits;
    if (f.Extended) {
        const std::uint32_t a = (f.Id >> 18) & 0x7FF;
        const std::uint32_t b = f.Id & 0x3FFFF;
        // SOF, A, SRR, IDE, B, RTR, r1, r0, DLC
        header = std::uint64_t{a} << 27 | std::uint64_t{1} << 26 | std::uint64_t{1} << 25 |
                 std::uint64_t{b} << 7 | std::uint64_t{rtr} << 6 | dlc;
        headerBits = 39;
    } else {
        // SOF, identifier, RTR, IDE, r0, DLC
        header = std::uint64_t{f.Id & 0x7FF} << 7 | std::uint64_t{rtr} << 6 | dlc;
        headerBits = 19;
    }
    const unsigned headerBytes = (headerBits + 7) / 8;
    std::array<std::uint8_t, 5 + 8> bits{};
    for (unsigned i = 0; i < headerBytes; ++i) {
        bits[i] = static_cast<std::uint8_t>(header >> (8 * (headerBytes - 1 - i)));
    }
    std::copy_n(f.Data.data(), bytes, bits.data() + headerBytes);
    const std::uint16_t crc = CrcOfBytes(0, bits.data(), headerBytes + bytes);

    Stuffing stuffing;
    stuffing.Push(header, headerBits - 1);  // the bits after SOF
    stuffing.PushBytes(f.Data.first(bytes));
    stuffing.Push(crc, 15);
    const unsigned stuffed = stuffing.Finish();
    return static_cast<std::uint32_t>(headerBits + 8 * bytes + 15 + stuffed + kTrailerBits +
                                      kIntermissionBits);
}

std::uint32_t FdBits(const WireFrame& f) noexcept {
    const unsigned code = FdCode(f.Length);
    const unsigned bytes = FdBytes(code);
    Stuffing stuffing;
    unsigned headerBits;
    if (f.Extended) {
        // A, SRR, IDE, B, RRS, FDF, res, BRS, ESI, DLC after SOF
        const std::uint32_t a = (f.Id >> 18) & 0x7FF;
        const std::uint32_t b = f.Id & 0x3FFFF;
        stuffing.Push(std::uint64_t{a} << 2 | 3u, 13);
        stuffing.Push(std::uint64_t{b} << 1, 19);
        stuffing.Push(std::uint64_t{1} << 7 | code, 8);
        headerBits = 41;
    } else {
        // identifier, RRS, IDE, FDF, res, BRS, ESI, DLC after SOF
        stuffing.Push(std::uint64_t{f.Id & 0x7FF} << 3 | 1u, 14);
        stuffing.Push(code, 7);
        headerBits = 22;
    }
    const std::size_t given = std::min<std::size_t>(bytes, f.Data.size());
    stuffing.PushBytes(f.Data.first(given));
    for (std::size_t i = given; i < bytes; ++i) stuffing.Push(0, 8);  // padding
    const unsigned stuffed = stuffing.Finish();
    const unsigned crcField = 4 + (bytes <= 16 ? 17 : 21);  // stuff count and CRC
    const unsigned fixedStuff = 1 + (crcField - 1) / 4;
    return headerBits + 8 * bytes + stuffed + crcField + fixedStuff + kTrailerBits +
           kIntermissionBits;
}

}  // namespace

std::uint32_t FrameBits(const WireFrame& frame) noexcept {
    return frame.Fd ? FdBits(frame) : ClassicBits(frame);
}

std::uint16_t CanCrc15(std::span<const std::uint8_t> bits, std::size_t count) noexcept {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < count && i / 8 < bits.size(); ++i) {
        const std::uint32_t byte = bits[i / 8];
        const std::uint32_t next = ((byte >> (7 - i % 8)) & 1u) ^ ((crc >> 14) & 1u);
        crc = (crc << 1) & 0x7FFF;
        if (next != 0) crc ^= kCrc15Polynomial;
    }
    return static_cast<std::uint16_t>(crc);
}

}  // namespace varnock::cli
