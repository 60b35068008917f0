#pragma once

// The pieces every layer writes text with: numbers, hex, addresses and PGNs
// in the forms the program prints them, and short texts copied in place. The
// Put functions write at a pointer into room the caller has reserved (see the
// kMax sizes) and return where they stopped. JSON and CSV text is in Escape.h.

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace varnock::cli {

inline constexpr std::size_t kMaxDecimalText = 20;  // any std::uint64_t
inline constexpr std::size_t kMaxAddressText = 10;  // "0xF9 (249)"
inline constexpr std::size_t kMaxPgnText = 16;      // "262143 (0x3FFFF)"

namespace format_detail {

// The two upper-case hex digits of every byte value, back to back.
inline constexpr std::array<char, 512> kHexPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (std::size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = kDigits[b / 16];
        pairs[2 * b + 1] = kDigits[b % 16];
    }
    return pairs;
}();

struct AddressText {
    std::array<char, kMaxAddressText> Text;
    std::uint8_t Size;
};

// "0xF9 (249)" for every address.
inline constexpr std::array<AddressText, 256> kAddressTexts = [] {
    std::array<AddressText, 256> texts{};
    for (std::size_t a = 0; a < 256; ++a) {
        AddressText& t = texts[a];
        std::size_t n = 0;
        t.Text[n++] = '0';
        t.Text[n++] = 'x';
        t.Text[n++] = kHexPairs[2 * a];
        t.Text[n++] = kHexPairs[2 * a + 1];
        t.Text[n++] = ' ';
        t.Text[n++] = '(';
        if (a >= 100) t.Text[n++] = static_cast<char>('0' + a / 100);
        if (a >= 10) t.Text[n++] = static_cast<char>('0' + a / 10 % 10);
        t.Text[n++] = static_cast<char>('0' + a % 10);
        t.Text[n++] = ')';
        t.Size = static_cast<std::uint8_t>(n);
    }
    return texts;
}();

template <typename Word>
inline Word LoadWord(const char* at) noexcept {
    Word word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

template <std::size_t kSize>
inline void CopyFixed(char* at, const char* from) noexcept {
    std::memcpy(at, from, kSize);
}

}  // namespace format_detail

inline char* PutText(char* at, std::string_view text) noexcept {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The same for a short text: a few loads and stores of fixed size instead of
// a call, none of them outside `text` or the room it takes.
inline char* PutShortText(char* at, std::string_view text) noexcept {
    using format_detail::CopyFixed;
    const char* const from = text.data();
    const std::size_t size = text.size();
    if (size >= 16) {
        if (size > 64) return PutText(at, text);
        if (size > 32) {
            CopyFixed<16>(at + 16, from + 16);
            CopyFixed<16>(at + size - 32, from + size - 32);
        }
        CopyFixed<16>(at, from);
        CopyFixed<16>(at + size - 16, from + size - 16);
    } else if (size >= 8) {
        CopyFixed<8>(at, from);
        CopyFixed<8>(at + size - 8, from + size - 8);
    } else if (size >= 4) {
        CopyFixed<4>(at, from);
        CopyFixed<4>(at + size - 4, from + size - 4);
    } else {
        for (std::size_t i = 0; i < size; ++i) at[i] = from[i];
    }
    return at + size;
}

inline char* PutDecimal(char* at, std::uint64_t value) noexcept {
    return std::to_chars(at, at + kMaxDecimalText, value).ptr;
}

// Four bytes, the first in the lowest, as their 8 upper-case hex digits, the
// first digit in the lowest byte.
constexpr std::uint64_t HexDigits(std::uint32_t bytes) noexcept {
    constexpr std::uint64_t kEach = 0x0101010101010101;
    std::uint64_t t = bytes;
    t = (t | t << 16) & 0x0000FFFF0000FFFF;
    t = (t | t << 8) & 0x00FF00FF00FF00FF;  // byte k in byte 2k
    const std::uint64_t nibbles = ((t >> 4) & (kEach * 0x0F)) | (t & (kEach * 0x0F)) << 8;
    // 10 to 15 go past '9' to 'A' to 'F'.
    return nibbles + kEach * '0' + (((nibbles + kEach * 6) >> 4) & kEach) * 7;
}

// `count` bytes, a multiple of 4, as their hex digits, four bytes at a time.
inline char* PutHexWords(char* at, const std::uint8_t* bytes, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; i += 4) {
        std::uint32_t four;
        std::memcpy(&four, bytes + i, sizeof four);
        if constexpr (std::endian::native == std::endian::big) four = __builtin_bswap32(four);
        std::uint64_t digits = HexDigits(four);
        if constexpr (std::endian::native == std::endian::big) digits = __builtin_bswap64(digits);
        std::memcpy(at + 2 * i, &digits, sizeof digits);
    }
    return at + 2 * count;
}

inline char* PutHexByte(char* at, std::uint8_t byte) noexcept {
    std::memcpy(at, &format_detail::kHexPairs[2u * byte], 2);
    return at + 2;
}

// A CAN identifier as 8 upper-case hex digits.
inline char* PutCanId(char* at, std::uint32_t id) noexcept {
    for (int shift = 24; shift >= 0; shift -= 8) {
        at = PutHexByte(at, static_cast<std::uint8_t>(id >> shift));
    }
    return at;
}

// An address in hex with its decimal value: "0xF9 (249)".
inline char* PutAddress(char* at, std::uint8_t address) noexcept {
    const auto& text = format_detail::kAddressTexts[address];
    std::memcpy(at, text.Text.data(), sizeof text.Text);
    return at + text.Size;
}

// A PGN in decimal with at least 4 hex digits: "59904 (0xEA00)", "130576 (0x1FE10)".
// `pgn` is within 0 to 262143.
inline char* PutPgn(char* at, std::int32_t pgn) noexcept {
    const auto value = static_cast<std::uint32_t>(pgn);
    at = std::to_chars(at, at + 6, value).ptr;
    std::memcpy(at, " (0x", 4);
    at += 4;
    if (value > 0xFFFF) *at++ = "0123456789ABCDEF"[(value >> 16) & 0xF];
    at = PutHexByte(at, static_cast<std::uint8_t>(value >> 8));
    at = PutHexByte(at, static_cast<std::uint8_t>(value));
    *at++ = ')';
    return at;
}

}  // namespace varnock::cli
