#pragma once

// A frame's time as `log` writes it, as written (`time`) and as a number on
// its input's axis (`seconds`, TimeAxis.h), in a form that can be kept and
// written later: what `messages` gives each message and what the rows of
// `summary`, `nodes` and `dtcs` keep of their first and last frame, so that
// every output's seconds are `log`'s for the same frame (output/FrameSeconds.h
// writes them).

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "analysis/TimeAxis.h"
#include "analysis/WrittenTime.h"
#include "logs/LogLine.h"

namespace varnock::cli {

// How a frame's `seconds` is written.
enum class SecondsForm : std::uint8_t {
    None,     // null: the frame has no time
    Copy,     // `time` is the number (candump's log format)
    Decimal,  // `time` is the number as written, leading zeros dropped
    Fixed,    // `seconds` with the decimals of `time` (three more for milliseconds), 6 to 9
};

// The time of a frame.
struct MessageClock {
    std::string_view time;  // as written; empty when none, or not known
    double seconds = std::numeric_limits<double>::quiet_NaN();  // on the input's axis
    SecondsForm form = SecondsForm::None;
    bool milliseconds = false;  // `time` counts milliseconds (TRC)
};

// Whether a frame's `seconds` is its time as written (candump's log format,
// a time without leading zeros): a time whose reading changes nothing on the
// axis, and that needs no reading.
inline bool IsCopiedTime(const LogLine& line) noexcept {
    const CanFrame& f = line.frame;
    return line.format == LogFormat::CandumpLog && f.timeUnit == TimeUnit::Seconds &&
           f.time.size() - 1 < kMaxTimeText && f.time[0] != '0';
}

// The clock of a frame whose time is copied (IsCopiedTime()).
inline MessageClock CopiedClock(std::string_view time) noexcept {
    MessageClock clock;
    clock.time = time;
    clock.form = SecondsForm::Copy;
    return clock;
}

// The clock of a frame line whose time the axis read.
inline MessageClock ClockOf(const LogLine& line, const FrameTime& time) noexcept {
    const CanFrame& f = line.frame;
    MessageClock clock;
    clock.time = f.time;
    clock.seconds = time.Seconds;
    clock.milliseconds = f.timeUnit == TimeUnit::Milliseconds;
    if (IsCopiedTime(line)) {
        clock.form = SecondsForm::Copy;
    } else if (!time.Valid() || !std::isfinite(time.Seconds)) {
        clock.form = SecondsForm::None;
    } else {
        clock.form = time.AsWritten ? SecondsForm::Decimal : SecondsForm::Fixed;
    }
    return clock;
}

// The first and last time of a row (`summary`, `nodes`, `dtcs`): each as
// written, up to kMaxTimeText characters, and as the clock's seconds.
class RowTimes {
public:
    // A frame's clock, when it has a time no longer than kMaxTimeText: the
    // first when none came before, and the last.
    void Add(const MessageClock& clock) noexcept {
        if (clock.time.size() - 1 >= kMaxTimeText) return;  // none, or too long to be one
        if (first_.Empty()) SetFirst(clock);
        SetLast(clock);
    }
    void SetFirst(const MessageClock& clock) noexcept { Set(first_, firstSeconds_, clock); }
    void SetLast(const MessageClock& clock) noexcept { Set(last_, lastSeconds_, clock); }

    std::string_view First() const noexcept { return first_.View(); }
    std::string_view Last() const noexcept { return last_.View(); }
    // The clocks, valid as long as the row.
    MessageClock FirstClock() const noexcept { return ClockFrom(first_, firstSeconds_); }
    MessageClock LastClock() const noexcept { return ClockFrom(last_, lastSeconds_); }

private:
    static void Set(WrittenTime& text, double& seconds, const MessageClock& clock) noexcept {
        text.Assign(clock.time, static_cast<std::uint8_t>(static_cast<unsigned>(clock.form) |
                                                          (clock.milliseconds ? 4u : 0u)));
        seconds = clock.seconds;
    }
    static MessageClock ClockFrom(const WrittenTime& text, double seconds) noexcept {
        MessageClock clock;
        clock.time = text.View();
        clock.seconds = seconds;
        clock.form = static_cast<SecondsForm>(text.Tag() & 3u);
        clock.milliseconds = (text.Tag() & 4u) != 0;
        // A text too long to keep cannot be copied: its number is written.
        if (clock.time.empty() &&
            (clock.form == SecondsForm::Copy || clock.form == SecondsForm::Decimal)) {
            clock.form = std::isfinite(seconds) ? SecondsForm::Fixed : SecondsForm::None;
        }
        return clock;
    }

    WrittenTime first_;
    WrittenTime last_;
    double firstSeconds_ = std::numeric_limits<double>::quiet_NaN();
    double lastSeconds_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace varnock::cli
