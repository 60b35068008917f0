#pragma once

// The pieces of `messages`' records that take some care to write quickly:
// data bytes in hex, a message's length, its `seconds` as `log` writes a
// frame's (output/LogWriter.h). Each writes at a pointer into room the caller
// has reserved and returns where it stopped.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "analysis/J1939Messages.h"
#include "output/FrameSeconds.h"
#include "text/Format.h"

namespace varnock::cli::message_pieces {

// The bytes in hex, four at a time.
inline char* PutHex(char* p, std::span<const std::uint8_t> data) noexcept {
    const std::size_t size = data.size();
    if (size == 8) [[likely]]  // most frames: unrolled
        return PutHexWords(p, data.data(), 8);
    p = PutHexWords(p, data.data(), size & ~std::size_t{3});
    for (std::size_t i = size & ~std::size_t{3}; i < size; ++i) p = PutHexByte(p, data[i]);
    return p;
}

// The seconds of `clock` as a number, as `log` writes a frame's; `none`
// when it has none.
inline char* PutSeconds(char* p, const MessageClock& clock, std::string_view none) noexcept {
    if (char* const written = PutClockSeconds(p, clock)) return written;
    return PutText(p, none);
}

// A message's length: a frame's in one or two digits at once.
inline char* PutSize(char* p, std::uint32_t size) noexcept {
    if (size >= 100) return PutDecimal(p, size);
    if (size >= 10) *p++ = static_cast<char>('0' + size / 10);
    *p++ = static_cast<char>('0' + size % 10);
    return p;
}

}  // namespace varnock::cli::message_pieces
