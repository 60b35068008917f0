#include "text/Escape.h"

#include <algorithm>
#include <cstdint>

namespace varnock::cli {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

bool IsPlainAscii(unsigned char c) noexcept { return c >= 0x20 && c < 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t size = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < size || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return size;
}

namespace {

using format_detail::AnyNeedsJsonCare;

// Whether no byte of `text` needs care: 8 bytes at a time, the last 8
// overlapping those before when the size is no multiple of 8.
bool AllPlainJson(std::string_view text) noexcept {
    const std::size_t size = text.size();
    if (size < 8) {
        return std::all_of(text.begin(), text.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return IsPlainAscii(c) && c != '"' && c != '\\';
        });
    }
    std::uint64_t block;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&block, text.data() + i, 8);
        if (AnyNeedsJsonCare(block)) return false;
    }
    std::memcpy(&block, text.data() + size - 8, 8);
    return !AnyNeedsJsonCare(block);
}

}  // namespace

char* PutJsonChars(char* at, std::string_view text) noexcept {
    if (AllPlainJson(text)) return PutText(at, text);
    std::size_t i = 0;
    while (i < text.size()) {
        // Plain text 8 bytes at a time, then one character the careful way.
        while (text.size() - i >= 8) {
            std::uint64_t block;
            std::memcpy(&block, text.data() + i, 8);
            if (AnyNeedsJsonCare(block)) break;
            std::memcpy(at, &block, 8);
            at += 8;
            i += 8;
        }
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsPlainAscii(c) && c != '"' && c != '\\') {
            *at++ = static_cast<char>(c);
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t size = Utf8SequenceLength(text.substr(i));
            if (size != 0) {
                std::memcpy(at, text.data() + i, size);
                at += size;
                i += size;
                continue;
            }
        }
        *at++ = '\\';
        switch (c) {
            case '"': *at++ = '"'; break;
            case '\\': *at++ = '\\'; break;
            case '\b': *at++ = 'b'; break;
            case '\f': *at++ = 'f'; break;
            case '\n': *at++ = 'n'; break;
            case '\r': *at++ = 'r'; break;
            case '\t': *at++ = 't'; break;
            default: {
                // Another control character, or a byte that is no UTF-8.
                const unsigned code = c < 0x20 ? c : 0xFFFDu;
                constexpr char kDigits[] = "0123456789abcdef";
                *at++ = 'u';
                for (int shift = 12; shift >= 0; shift -= 4) *at++ = kDigits[(code >> shift) & 0xF];
            }
        }
        ++i;
    }
    return at;
}

namespace {

// Long texts go out in pieces that fit the output buffer, cut between UTF-8
// sequences so that no well-formed character is split.
constexpr std::size_t kPiece = 512;

std::size_t PieceSize(std::string_view text) noexcept {
    if (text.size() <= kPiece) return text.size();
    std::size_t size = kPiece;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80;
         ++back) {
        --size;
    }
    return size;
}

}  // namespace

void AppendJsonString(OutputBuffer& out, std::string_view text) {
    static_assert(6 * kPiece + 2 <= OutputBuffer::kMinimumCapacity);
    out.Put('"');
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, PieceSize(text));
        out.Commit(PutJsonChars(out.Reserve(JsonCharsRoom(piece)), piece));
        text.remove_prefix(piece.size());
    }
    out.Put('"');
}

void AppendJsonStringOrNull(OutputBuffer& out, std::string_view text) {
    if (text.empty()) {
        out.Append("null");
    } else {
        AppendJsonString(out, text);
    }
}

namespace {

char* PutCsvChars(char* at, std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t size = Utf8SequenceLength(text.substr(i));
            if (size == 0) {
                at = std::copy(kReplacementUtf8.begin(), kReplacementUtf8.end(), at);
                ++i;
            } else {
                std::memcpy(at, text.data() + i, size);
                at += size;
                i += size;
            }
            continue;
        }
        if (c == '"') *at++ = '"';
        *at++ = static_cast<char>(c);
        ++i;
    }
    return at;
}

bool NeedsCsvQuotes(std::string_view text) noexcept {
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

char* PutCsvField(char* at, std::string_view text) noexcept {
    const bool quoted = NeedsCsvQuotes(text);
    if (quoted) *at++ = '"';
    at = PutCsvChars(at, text);
    if (quoted) *at++ = '"';
    return at;
}

void AppendCsvField(OutputBuffer& out, std::string_view text) {
    static_assert(3 * kPiece + 2 <= OutputBuffer::kMinimumCapacity);
    const bool quoted = NeedsCsvQuotes(text);
    if (quoted) out.Put('"');
    while (!text.empty()) {
        const std::string_view piece = text.substr(0, PieceSize(text));
        out.Commit(PutCsvChars(out.Reserve(3 * piece.size()), piece));
        text.remove_prefix(piece.size());
    }
    if (quoted) out.Put('"');
}

std::string Printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t size = 1;
        if (c >= 0x80) size = Utf8SequenceLength(text.substr(i));
        if (size == 0 || c < 0x20 || c == 0x7F) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            result += "\\x";
            result += kDigits[c / 16];
            result += kDigits[c % 16];
            ++i;
            continue;
        }
        result.append(text.substr(i, size));
        i += size;
    }
    return result;
}

}  // namespace varnock::cli
