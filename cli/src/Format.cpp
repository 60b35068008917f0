/*
 * Writes text as JSON strings and CSV fields, and makes it printable for one-line messages, all
 * judged by whether each byte starts well-formed UTF-8 as Utf8SequenceLength decides. The two
 * writers keep a run of bytes that need no change and append it in one piece through their flush
 * lambda, just before an escape or replacement and at the end, so output order follows input
 * order.
 */
#include "Format.h"

namespace varnock::cli {

namespace {

// The UTF-8 form of U+FFFD, which CSV writes in place of each ill-formed byte.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// Printable ASCII and DEL (0x7F), so JSON writes DEL as it stands.
bool IsPlainAscii(unsigned char c) noexcept { return c >= 0x20 && c < 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) noexcept {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t size = 0;
    // The lead byte narrows the second byte's range: E0 needs A0 to BF, ED 80 to 9F, F0 90 to BF
    // and F4 80 to 8F.
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    // C0 and C1 only begin overlong two-byte forms, so they are refused here.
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
        // A continuation byte 80 to BF, or F5 to FF, begins nothing.
        return 0;
    }
    // The size check comes first, so a cut-off sequence never reads past the text.
    if (text.size() < size || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < size; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return size;
}

void AppendJsonString(OutputBuffer& out, std::string_view text) {
    out.Put('"');
    std::size_t plain = 0;  // start of the run of bytes written as they stand
    std::size_t i = 0;
    const auto flush = [&] { out.Append(text.substr(plain, i - plain)); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsPlainAscii(c) && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A well-formed sequence joins the run whole; an ill-formed lead falls through and is
        // escaped alone, and the byte after it is judged afresh.
        if (c >= 0x80) {
            const std::size_t size = Utf8SequenceLength(text.substr(i));
            if (size != 0) {
                i += size;
                continue;
            }
        }
        // The pending run goes out before the escape, keeping order.
        flush();
        char escape[6] = {'\\', 0, 0, 0, 0, 0};
        std::size_t escapeSize = 2;
        switch (c) {
            case '"': escape[1] = '"'; break;
            case '\\': escape[1] = '\\'; break;
            case '\b': escape[1] = 'b'; break;
            case '\f': escape[1] = 'f'; break;
            case '\n': escape[1] = 'n'; break;
            case '\r': escape[1] = 'r'; break;
            case '\t': escape[1] = 't'; break;
            default: {
                // A control character, or a byte that is no UTF-8 (U+FFFD).
                const unsigned code = c < 0x20 ? c : 0xFFFDu;
                escape[1] = 'u';
                constexpr char kDigits[] = "0123456789abcdef";
                for (int k = 0; k < 4; ++k) escape[2 + k] = kDigits[(code >> (12 - 4 * k)) & 0xF];
                escapeSize = 6;
            }
        }
        out.Append(std::string_view(escape, escapeSize));
        // The next run starts after the escaped byte.
        plain = ++i;
    }
    flush();
    out.Put('"');
}

void AppendCsvField(OutputBuffer& out, std::string_view text) {
    // Decided on the input before anything is written; a field whose only odd bytes are ill-formed
    // UTF-8 stays unquoted.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out.Put('"');
    std::size_t plain = 0;
    std::size_t i = 0;
    const auto flush = [&] { out.Append(text.substr(plain, i - plain)); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t size = Utf8SequenceLength(text.substr(i));
            if (size == 0) {
                flush();
                out.Append(kReplacementUtf8);
                plain = ++i;
                continue;
            }
            i += size;
        } else if (c == '"') {
            ++i;
            flush();  // the quote once more
            plain = i - 1;
        } else {
            ++i;
        }
    }
    flush();
    if (quoted) out.Put('"');
}

std::string Printable(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t size = 1;
        // Only bytes from 0x80 are checked as UTF-8; a lead of no sequence gets 0 and is escaped
        // alone, like a control byte or DEL, so 0xC3 alone becomes \xC3 and a newline \x0A.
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
