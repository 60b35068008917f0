#pragma once

// A frame read from a BLF object (BlfObjects.h) written as a line of
// candump's log format with its time, for the readers of text logs to take as
// they are, and the frame filled in as the log line recogniser fills it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logs/BlfObjects.h"
#include "logs/LogLine.h"

namespace varnock::cli::blf {

// Writes each frame as a line of candump's log format,
//   (1634254884.935126) 1 0CF00100#FFFFFFFF00FFFFFF R
// the interface being the channel as Vector numbers it, with ` R` or ` T` as
// python-can writes them (none for an error frame, written as candump writes
// a bus error: 20000080#0000000000000000), and fills the frame as the log
// line recogniser would, with its time at full precision: 9 decimals for a
// time stamp in nanoseconds, 6 for one in 10 us. The line's stamp keeps 6
// decimals, cut, as a kernel's microsecond stamps are.
class FrameText {
public:
    void Start(StartTime start) noexcept;

    // The line for a frame of time stamp `stamp` (in 10 us when `tenMicroseconds`,
    // else in ns) with `facts`, which also fill `line`; without `withLine`
    // only `line` is filled and the line is empty. The views stay valid until
    // the next call.
    std::string_view Write(const FrameFacts& facts, std::uint64_t stamp, bool tenMicroseconds,
                           LogLine& line, bool withLine = true) noexcept;

private:
    static constexpr std::size_t kTimeRoom = 48;
    // "(" time ") " channel " " identifier "##" flag, 64 bytes in hex, " R"
    static constexpr std::size_t kTextRoom = kTimeRoom + 8 + 8 + 3 + 128 + 4;

    char* PutSeconds(char* p, std::uint64_t seconds) noexcept;
    // Fills `line` but the frame's data, which Write() has put there.
    static void Fill(const FrameFacts& facts, std::string_view time, std::string_view iface,
                     LogLine& line) noexcept;

    StartTime start_;
    char time_[kTimeRoom] = {};
    char text_[kTextRoom] = {};
    // The digits of the last whole second written, and of the last channel.
    std::uint64_t lastSeconds_ = 0;
    char secondsText_[24] = {};
    std::size_t secondsSize_ = 0;
    std::uint16_t lastChannel_ = 0;
    char channelText_[8] = {};
    std::size_t channelSize_ = 0;
};

}  // namespace varnock::cli::blf
