#pragma once

// The pieces of text that SignalWriter.cpp and SignalPieces.cpp (a message's
// start of rows) and SignalRows.cpp (the rows) all put together.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "dbc/SignalText.h"
#include "text/Escape.h"

namespace varnock::cli::signal_rows {

// Characters, not bytes, for the columns of names in UTF-8.
inline std::size_t ColumnWidth(std::string_view text) noexcept {
    std::size_t width = 0;
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// The padding of the texts copied 32 bytes at a time.
inline constexpr std::size_t kPadding = 32;

// Copies `n` bytes 32 at a time: up to 31 bytes after `from + n` are read
// and after `to + n` written.
inline char* CopyPadded(char* to, std::string_view from) noexcept {
    for (std::size_t i = 0; i < from.size(); i += kPadding) {
        std::memcpy(to + i, from.data() + i, kPadding);
    }
    return to + from.size();
}

// A number in decimal: below 10^8 in a register.
inline char* PutNumber(char* p, std::uint64_t n) noexcept {
    if (n < dbc::kEightDigits) [[likely]]
        return dbc::PutDigits(p, dbc::MakeEightDigits(static_cast<std::uint32_t>(n)));
    return PutDecimal(p, n);
}

// A text from the log as a JSON string, or null when empty.
inline char* PutJsonText(char* p, std::string_view text) noexcept {
    if (char* const plain = PutPlainJsonString(p, text)) return plain;
    if (text.empty()) return PutText(p, "null");
    *p++ = '"';
    p = PutJsonChars(p, text);
    *p++ = '"';
    return p;
}

// What `written` wrote up to, or `otherwise` at `p` where it wrote nothing.
inline char* PutOr(char* p, char* written, std::string_view otherwise) noexcept {
    return written != nullptr ? written : PutText(p, otherwise);
}

}  // namespace varnock::cli::signal_rows
