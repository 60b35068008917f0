#pragma once

// A frame's `seconds` as a JSON number or CSV field, by the rules `log`
// writes it with (LogWriter.h): a time of candump's log format copied as
// written; a time that is already the number as written copied with its
// leading zeros dropped; any other written with the decimals of the time as
// written (a TRC's milliseconds three more), at least 6 and at most 9.

#include <string_view>

#include "analysis/FrameClock.h"
#include "analysis/TimeAxis.h"
#include "logs/LogLine.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

// Room for the text.
inline constexpr std::size_t kMaxSecondsText = kMaxTimeText + 16;

// The seconds of `clock` (analysis/FrameClock.h); nullptr, with nothing
// written, when it has none. The one way every output writes `seconds`.
char* PutClockSeconds(char* at, const MessageClock& clock) noexcept;

// The seconds of `clock`, or `none` when it has none.
void AppendClockSeconds(OutputBuffer& out, const MessageClock& clock, std::string_view none);

// The seconds of `line`, whose time on the axis is `time`; nullptr, with
// nothing written, when it has none.
inline char* PutFrameSeconds(char* at, const LogLine& line, const FrameTime& time) noexcept {
    return PutClockSeconds(at, ClockOf(line, time));
}

// `text`, digits with an optional fraction, as a JSON number with leading
// zeros dropped; nullptr, with nothing written, for a text of any other shape.
char* PutDecimalText(char* at, std::string_view text) noexcept;

// `seconds` with the decimals of `time` as written (three more when it
// counts `milliseconds`), at least 6 and at most 9, and no more than a
// double's 16 significant digits hold; in the shortest form beyond any
// clock's values.
char* PutSecondsNumber(char* at, double seconds, std::string_view time, bool milliseconds) noexcept;

}  // namespace varnock::cli
