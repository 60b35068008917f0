#pragma once

// The pieces of the program's output: numbers in the forms it prints them,
// JSON strings and CSV fields. The Put functions write at a pointer into room
// the caller has reserved (see the kMax sizes) and return where they stopped.

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Output.h"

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

}  // namespace format_detail

inline char* PutText(char* at, std::string_view text) noexcept {
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

inline char* PutDecimal(char* at, std::uint64_t value) noexcept {
    return std::to_chars(at, at + kMaxDecimalText, value).ptr;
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

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0
// when it starts with a byte that begins none (a stray continuation byte, an
// overlong form, a surrogate, a code point above U+10FFFF or a cut-off sequence).
std::size_t Utf8SequenceLength(std::string_view text) noexcept;

// JSON strings: control characters, the quote and the backslash are escaped;
// each byte that is not part of well-formed UTF-8 becomes U+FFFD (\ufffd).
//
// The content of the string without its quotes; room: 6 bytes per byte of `text`.
char* PutJsonChars(char* at, std::string_view text) noexcept;
inline constexpr std::size_t JsonCharsRoom(std::string_view text) noexcept {
    return 6 * text.size();
}
// The string with its quotes, of any length.
void AppendJsonString(OutputBuffer& out, std::string_view text);
// The same, or null for the empty text.
void AppendJsonStringOrNull(OutputBuffer& out, std::string_view text);

// CSV fields: quoted when the text holds a comma, a quote or a line break,
// with its quotes doubled; each byte that is not part of well-formed UTF-8
// becomes U+FFFD.
//
// The field; room: 3 bytes per byte of `text` and 2.
char* PutCsvField(char* at, std::string_view text) noexcept;
inline constexpr std::size_t CsvFieldRoom(std::string_view text) noexcept {
    return 3 * text.size() + 2;
}
// The field, of any length.
void AppendCsvField(OutputBuffer& out, std::string_view text);

// `text` for a one-line message: control characters and bytes that are not
// well-formed UTF-8 are written as \xNN.
std::string Printable(std::string_view text);

}  // namespace varnock::cli
