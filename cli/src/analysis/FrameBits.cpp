#include "analysis/FrameBits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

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

// The register after one more byte.
constexpr std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    return static_cast<std::uint16_t>(((crc << 8) ^ kCrcTable[((crc >> 7) ^ byte) & 0xFF]) &
                                      0x7FFF);
}

std::uint16_t CrcOfBytes(std::uint16_t crc, const std::uint8_t* bytes, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) crc = CrcStep(crc, bytes[i]);
    return crc;
}

// The CRC is linear in its register and its bytes: the register after n
// bytes is the start register moved on by n zero bytes, XOR each byte's CRC
// moved on by the zero bytes after it. A classic frame's up to 8 data bytes
// so take tables of each byte moved on by 0 to 7 zero bytes, and of the
// start register's low 8 and high 7 bits moved on by 1 to 8, looked up
// independently of one another.
constexpr std::uint16_t ZeroBytes(std::uint16_t crc, unsigned count) {
    for (unsigned i = 0; i < count; ++i) crc = CrcStep(crc, 0);
    return crc;
}

struct CrcSlices {
    std::array<std::array<std::uint16_t, 256>, 8> Byte{};  // [zero bytes after it][byte]
    std::array<std::array<std::uint16_t, 256>, 9> Low{};   // [bytes][register & 0xFF]
    std::array<std::array<std::uint16_t, 128>, 9> High{};  // [bytes][register >> 8]
};

constexpr CrcSlices MakeCrcSlices() {
    CrcSlices slices;
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint16_t crc = kCrcTable[byte];
        for (unsigned after = 0; after < 8; ++after) {
            slices.Byte[after][byte] = crc;
            crc = ZeroBytes(crc, 1);
        }
    }
    for (unsigned bytes = 0; bytes <= 8; ++bytes) {
        for (unsigned low = 0; low < 256; ++low)
            slices.Low[bytes][low] = ZeroBytes(static_cast<std::uint16_t>(low), bytes);
        for (unsigned high = 0; high < 128; ++high)
            slices.High[bytes][high] = ZeroBytes(static_cast<std::uint16_t>(high << 8), bytes);
    }
    return slices;
}
constexpr CrcSlices kCrcSlices = MakeCrcSlices();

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

// A step of 8 bits (or of the last 1 to 7) as a table entry: the state
// after it, shifted as Stuffing keeps it, and the stuff bits it made.
constexpr std::uint16_t Entry(StuffStep s) {
    return static_cast<std::uint16_t>(s.State << 8 | s.Stuffed);
}

// By state << 8 | byte.
constexpr std::array<std::uint16_t, 8 * 256> MakeStuffTable() {
    std::array<std::uint16_t, 8 * 256> table{};
    for (unsigned state = 0; state < 8; ++state) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            StuffStep s{static_cast<std::uint8_t>(state), 0};
            for (int bit = 7; bit >= 0; --bit) s = StepBit(s, (byte >> bit) & 1u);
            table[state << 8 | byte] = Entry(s);
        }
    }
    return table;
}
constexpr std::array<std::uint16_t, 8 * 256> kStuffTable = MakeStuffTable();

// The first `count` (1 to 7) bits of a value, the top one first: by
// (count - 1) << 10 | state << 7 | value.
constexpr std::array<std::uint16_t, 7 * 8 * 128> MakeTailTable() {
    std::array<std::uint16_t, 7 * 8 * 128> table{};
    for (unsigned count = 1; count <= 7; ++count) {
        for (unsigned state = 0; state < 8; ++state) {
            for (unsigned value = 0; value < (1u << count); ++value) {
                StuffStep s{static_cast<std::uint8_t>(state), 0};
                for (int bit = static_cast<int>(count) - 1; bit >= 0; --bit)
                    s = StepBit(s, (value >> bit) & 1u);
                table[(count - 1) << 10 | state << 7 | value] = Entry(s);
            }
        }
    }
    return table;
}
constexpr std::array<std::uint16_t, 7 * 8 * 128> kTailTable = MakeTailTable();

// The steps of `bits` bits from every state at once, for the data and the
// CRC of a classic frame: by value, a word whose byte `state` holds the
// state after the step, times 8 (bits 3 to 5), and the stuff bits it made
// (bits 6 and 7: at most 2). The next state's byte is the word shifted by
// what the step before left in bits 3 to 5, so that one step after another
// waits for a shift and a mask, not for a table read.
template <std::size_t kValues>
constexpr std::array<std::uint64_t, kValues> MakeStuffWords(int bits) {
    std::array<std::uint64_t, kValues> words{};
    for (unsigned value = 0; value < kValues; ++value) {
        for (unsigned state = 0; state < 8; ++state) {
            StuffStep s{static_cast<std::uint8_t>(state), 0};
            for (int bit = bits - 1; bit >= 0; --bit) s = StepBit(s, (value >> bit) & 1u);
            words[value] |= std::uint64_t{static_cast<unsigned>(s.State) << 3 |
                                          static_cast<unsigned>(s.Stuffed) << 6}
                            << (8 * state);
        }
    }
    return words;
}
constexpr std::array<std::uint64_t, 256> kStuffWords = MakeStuffWords<256>(8);
constexpr std::array<std::uint64_t, 128> kStuffWords7 = MakeStuffWords<128>(7);

// Counts the stuff bits of the bits pushed after SOF. The bits not yet
// stuffed are the low `held` (fewer than 8) of `pending`; bits above them
// are stale and never read.
struct Stuffing {
    // The low `count` bits of `bits`, the top one first; count <= 56.
    void Push(std::uint64_t bits, unsigned count) noexcept {
        pending = (pending << count) | (bits & ((std::uint64_t{1} << count) - 1));
        held += count;
        while (held >= 8) {
            held -= 8;
            Step((pending >> held) & 0xFF);
        }
    }
    void Push(std::uint8_t byte) noexcept {
        pending = pending << 8 | byte;
        Step((pending >> held) & 0xFF);
    }
    void PushBytes(std::span<const std::uint8_t> bytes) noexcept {
        for (const std::uint8_t byte : bytes) Push(byte);
    }
    // The stuff bits of everything pushed.
    unsigned Finish() noexcept {
        if (held != 0) {
            const std::uint16_t e =
                kTailTable[(held - 1) << 10 | state >> 1 | (pending & ((1u << held) - 1))];
            stuffed += e & 0xFF;
            state = e & 0x700u;
            held = 0;
        }
        return stuffed;
    }

    void Step(std::uint64_t byte) noexcept {
        const std::uint16_t e = kStuffTable[state | byte];
        stuffed += e & 0xFF;
        state = e & 0x700u;
    }

    std::uint32_t state = 0;  // StuffStep::State << 8; after SOF: one dominant bit
    std::uint32_t stuffed = 0;
    std::uint64_t pending = 0;
    unsigned held = 0;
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

// A classic frame's header from SOF to its DLC, in the low `Count` bits.
struct ClassicHeader {
    std::uint64_t Bits = 0;
    unsigned Count = 0;
};

ClassicHeader HeaderOf(const WireFrame& f) noexcept {
    const unsigned dlc = std::min<unsigned>(f.Length, 15);
    const unsigned rtr = f.Remote ? 1 : 0;
    if (f.Extended) {
        const std::uint32_t a = (f.Id >> 18) & 0x7FF;
        const std::uint32_t b = f.Id & 0x3FFFF;
        // SOF, A, SRR, IDE, B, RTR, r1, r0, DLC
        return {std::uint64_t{a} << 27 | std::uint64_t{1} << 26 | std::uint64_t{1} << 25 |
                    std::uint64_t{b} << 7 | std::uint64_t{rtr} << 6 | dlc,
                39};
    }
    // SOF, identifier, RTR, IDE, r0, DLC
    return {std::uint64_t{f.Id & 0x7FF} << 7 | std::uint64_t{rtr} << 6 | dlc, 19};
}

// The CRC of the header's bits, with zeros above them to whole bytes: zeros
// ahead of the bits leave a CRC that starts from zero as it is.
std::uint16_t HeaderCrc(const ClassicHeader& header) noexcept {
    const unsigned bytes = (header.Count + 7) / 8;
    std::array<std::uint8_t, 5> bits{};
    for (unsigned i = 0; i < bytes; ++i)
        bits[i] = static_cast<std::uint8_t>(header.Bits >> (8 * (bytes - 1 - i)));
    return CrcOfBytes(0, bits.data(), bytes);
}

std::size_t ClassicDataBytes(const WireFrame& f) noexcept {
    return f.Remote ? 0 : std::min<std::size_t>(std::min<std::size_t>(f.Length, 8), f.Data.size());
}

using HeaderBits = FrameBitCounter::Header;

// The header of `f` stuffed, from the bit after SOF to its last, and taken
// into the CRC.
HeaderBits StuffedHeader(const WireFrame& f) noexcept {
    const ClassicHeader header = HeaderOf(f);
    Stuffing stuffing;
    stuffing.Push(header.Bits, header.Count - 1);
    HeaderBits h;
    h.Stuffed = static_cast<std::uint8_t>(stuffing.Finish());
    h.State = static_cast<std::uint8_t>(stuffing.state >> 8);
    h.Crc = HeaderCrc(header);
    h.Bits = static_cast<std::uint8_t>(header.Count);
    return h;
}

// The stuff bits of a classic frame's `kBytes` data bytes and its CRC after
// the header `h`, a byte at a time, the data taken into the CRC on the way.
// Written out for each count of bytes, so that the tables' rows are fixed.
template <std::size_t... kI>
std::uint32_t DataAndCrcStuffBits(const std::uint8_t* data, const HeaderBits& h,
                                  std::index_sequence<kI...> /*bytes*/) noexcept {
    constexpr std::size_t kBytes = sizeof...(kI);
    unsigned shift = 8u * h.State;  // the state's byte in a word of kStuffWords
    std::uint32_t stuffed = h.Stuffed;
    const auto step = [&](std::uint64_t word) {
        const std::uint64_t e = word >> shift;
        stuffed += static_cast<std::uint32_t>(e >> 6) & 3u;
        shift = static_cast<unsigned>(e) & 0x38u;
    };
    std::uint16_t crc =
        kCrcSlices.Low[kBytes][h.Crc & 0xFF] ^ kCrcSlices.High[kBytes][(h.Crc >> 8) & 0x7F];
    ((crc ^= kCrcSlices.Byte[kBytes - 1 - kI][data[kI]], step(kStuffWords[data[kI]])), ...);
    // The CRC's 15 bits: 8, then 7.
    step(kStuffWords[crc >> 7]);
    step(kStuffWords7[crc & 0x7Fu]);
    return stuffed;
}

template <std::size_t kBytes>
std::uint32_t DataAndCrcStuffBits(const std::uint8_t* data, const HeaderBits& h) noexcept {
    return DataAndCrcStuffBits(data, h, std::make_index_sequence<kBytes>{});
}

// The bits of classic frame `f` whose header gave `h`.
[[gnu::always_inline]] inline std::uint32_t ClassicBits(const WireFrame& f,
                                                        const HeaderBits& h) noexcept {
    const std::size_t bytes = ClassicDataBytes(f);
    const std::uint8_t* const data = f.Data.data();
    std::uint32_t stuffed = 0;
    switch (bytes) {
        case 0: stuffed = DataAndCrcStuffBits<0>(data, h); break;
        case 1: stuffed = DataAndCrcStuffBits<1>(data, h); break;
        case 2: stuffed = DataAndCrcStuffBits<2>(data, h); break;
        case 3: stuffed = DataAndCrcStuffBits<3>(data, h); break;
        case 4: stuffed = DataAndCrcStuffBits<4>(data, h); break;
        case 5: stuffed = DataAndCrcStuffBits<5>(data, h); break;
        case 6: stuffed = DataAndCrcStuffBits<6>(data, h); break;
        case 7: stuffed = DataAndCrcStuffBits<7>(data, h); break;
        default: stuffed = DataAndCrcStuffBits<8>(data, h); break;
    }
    return static_cast<std::uint32_t>(h.Bits + 8 * bytes + 15 + stuffed + kTrailerBits +
                                      kIntermissionBits);
}

std::uint32_t ClassicBits(const WireFrame& f) noexcept { return ClassicBits(f, StuffedHeader(f)); }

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

FrameBitCounter::FrameBitCounter() noexcept = default;

std::uint32_t FrameBitCounter::Bits(const WireFrame& frame) noexcept {
    if (frame.Fd) return FdBits(frame);
    const std::uint32_t id = frame.Extended ? frame.Id & 0x1FFFFFFF : frame.Id & 0x7FF;
    const unsigned dlc = std::min<unsigned>(frame.Length, 15);
    // The identifier's 29 bits, then IDE, RTR and the DLC above them (no key
    // reaches the empty entries' all ones).
    const std::uint64_t key = std::uint64_t{dlc} << 31 | std::uint64_t{frame.Remote} << 30 |
                              std::uint64_t{frame.Extended} << 29 | id;
    Header& h = headers_[(key * 0x9E3779B97F4A7C15u) >> 56];
    if (h.Key != key) {
        h = StuffedHeader(frame);
        h.Key = key;
    }
    return ClassicBits(frame, h);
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
