#pragma once

// Text from outside made safe to write: JSON strings, CSV fields and
// one-line messages, each byte that is not part of well-formed UTF-8 replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/Format.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

namespace format_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

constexpr std::uint64_t AnyByteBelow(std::uint64_t v, std::uint8_t n) noexcept {
    return (v - kOnes * n) & ~v & kHighBits;
}

// Whether any of 8 bytes is a control character, a quote, a backslash or no ASCII.
constexpr bool AnyNeedsJsonCare(std::uint64_t v) noexcept {
    return ((v & kHighBits) | AnyByteBelow(v, 0x20) | AnyByteBelow(v ^ (kOnes * '"'), 1) |
            AnyByteBelow(v ^ (kOnes * '\\'), 1)) != 0;
}

#if defined(__SSE2__)
// The same for the 16 bytes at `at`.
inline bool AnyNeedsJsonCare16(const char* at) noexcept {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // Compared as signed bytes, those at or above 0x80 are below 0x20 too.
    const __m128i care = _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)),
                                      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))));
    return _mm_movemask_epi8(care) != 0;
}
#endif

}  // namespace format_detail

// A text of 1 to 32 bytes none of which needs escaping (see PutJsonChars) as
// a JSON string with its quotes; nullptr, with nothing written, for any other.
inline char* PutPlainJsonString(char* at, std::string_view text) noexcept {
    using format_detail::AnyNeedsJsonCare;
    using format_detail::LoadWord;
    const char* const from = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        if (size > 32) return nullptr;
#if defined(__SSE2__)
        if (size >= 16) {
            if (format_detail::AnyNeedsJsonCare16(from) ||
                format_detail::AnyNeedsJsonCare16(from + size - 16))
                return nullptr;
        } else {
            if (AnyNeedsJsonCare(LoadWord<std::uint64_t>(from)) ||
                AnyNeedsJsonCare(LoadWord<std::uint64_t>(from + size - 8)))
                return nullptr;
        }
#else
        // Eight bytes at a time, the last eight overlapping those before.
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (AnyNeedsJsonCare(LoadWord<std::uint64_t>(from + i))) return nullptr;
        }
        if (AnyNeedsJsonCare(LoadWord<std::uint64_t>(from + size - 8))) return nullptr;
#endif
    } else if (size >= 4) {
        const std::uint64_t both = LoadWord<std::uint32_t>(from) |
                                   std::uint64_t{LoadWord<std::uint32_t>(from + size - 4)} << 32;
        if (AnyNeedsJsonCare(both)) return nullptr;
    } else {
        // 1 to 3 bytes (a BLF channel, "can0"'s shorter kin), in a word
        // filled up with letters.
        if (size == 0) return nullptr;
        const auto byte = [from, size](std::size_t i) -> std::uint64_t {
            return static_cast<unsigned char>(i < size ? from[i] : 'a');
        };
        const std::uint64_t word = byte(0) | byte(1) << 8 | byte(2) << 16 | 0x6161616161000000;
        if (AnyNeedsJsonCare(word)) return nullptr;
    }
    *at = '"';
    at = PutShortText(at + 1, text);
    *at = '"';
    return at + 1;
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
