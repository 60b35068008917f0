#pragma once

// The time of each frame of an input on one axis, in seconds: what `log`
// writes as `seconds` and what `summary` takes its periods from.
//
//   candump log format, -ta      seconds since 1970, as written
//   candump -tA dates            a wall-clock time read in the local time zone
//   candump -td and -tz          written alike (`(000.005001)`): the stamp as
//                                written, and the stamps summed (see FrameTime)
//   TRC offsets (milliseconds)   since the trace's start: with `$STARTTIME`, that
//                                wall-clock time in the local time zone plus the offset
//   ASC absolute times           since the measurement's start: with a `date` line,
//                                likewise
//   ASC relative times           the times of the input's frames summed
//
// A time longer than kMaxTimeText characters is no time.
//
// Wall-clock times written without a zone are read in the local time zone
// (the TZ environment, as date(1) reads it) through the C library's
// localtime_r, once per minute of wall clock rather than per line.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "logs/LogLine.h"

namespace varnock::cli {

inline constexpr std::size_t kMaxTimeText = 32;

// Wall-clock times of the local time zone as seconds since 1970.
class LocalClock {
public:
    // Reads the time zone (tzset) once.
    LocalClock();

    // The seconds since 1970 of the local wall-clock time `wall`, given as
    // seconds since 1970 as if the wall clock were UTC. A wall-clock time that
    // happens twice (in the hour the clocks go back) is the earlier of its two
    // instants that is not before `notBefore`, else the later; NaN for
    // `notBefore` takes the earlier. A time that never happens (in the hour
    // the clocks go forward) is read with the offset before the change.
    double ToEpoch(double wall, double notBefore) noexcept {
        const double minute = std::floor(wall / 60) * 60;
        if (minute != minute_) Fill(minute);
        const double early = wall - earlyOffset_;
        if (earlyOffset_ == lateOffset_ || !(early < notBefore)) return early;
        return wall - lateOffset_;
    }

private:
    void Fill(double minute) noexcept;

    double minute_ = std::numeric_limits<double>::quiet_NaN();
    // Seconds east of UTC for the minute held: the earlier instant's and the
    // later one's, equal when the minute's wall-clock times happen once.
    double earlyOffset_ = 0;
    double lateOffset_ = 0;
};

struct FrameTime {
    // Seconds on the input's axis; NaN for a frame without a time.
    double Seconds = std::numeric_limits<double>::quiet_NaN();
    // The same without a file header's start time added (TimeAxis(true)):
    // what periods are taken from.
    double Since = std::numeric_limits<double>::quiet_NaN();
    // For a candump screen stamp of -td or -tz, which are written alike:
    // Seconds is the stamp as written (seconds since the start, -tz) and
    // Summed the input's stamps summed up to this one (deltas, -td).
    double Summed = 0;
    bool Short = false;
    // Seconds is the time as written, read as a number: no date, no unit
    // converted, no start added, nothing summed.
    bool AsWritten = false;

    bool Valid() const noexcept { return !std::isnan(Seconds); }
};

class TimeAxis {
public:
    // `withStart`: add a file header's start time (TRC `$STARTTIME`, ASC
    // `date`) to the times that count from it, for times since 1970; without
    // it they stay since the start, which is all periods need.
    explicit TimeAxis(bool withStart) : withStart_(withStart) {}

    void BeginInput() noexcept;

    // The time of a frame line (kind Frame). Every frame of the input must be
    // read, in order, for the sums of deltas.
    FrameTime Read(const LogLine& line) noexcept {
        const CanFrame& f = line.frame;
        if (f.timeBase == TimeBase::Absolute && f.timeUnit == TimeUnit::Seconds &&
            line.format != LogFormat::VectorAsc && !f.time.empty() &&
            f.time.size() <= kMaxTimeText) {
            FrameTime t;
            t.Seconds = t.Since = f.Seconds();
            t.AsWritten = true;
            return t;
        }
        return ReadOther(line);
    }

    // Whether a frame's time changes what the axis keeps (a delta, a date):
    // those of frames that are not read otherwise must still be read.
    static bool Keeps(const CanFrame& f) noexcept {
        return f.timeBase == TimeBase::Delta || f.timeUnit == TimeUnit::Date;
    }

    // Whether the candump screen stamps of the input so far never decreased:
    // then they read as times since the start (-tz), else as deltas (-td).
    // The one rule for them: `summary` applies it to a whole input's periods
    // at its end, and the transport time-outs of every subcommand to the
    // stamps read so far (TimeoutSeconds()).
    bool ShortStampsAreTimes() const noexcept { return !shortDecreased_; }

    // The seconds a frame read as `time` is placed at for the transport
    // time-outs (the reassembler's clock), NaN for none: its time on the
    // axis; for a candump screen stamp, the stamp as a time since the start
    // while the input's stamps so far never decreased, else the deltas
    // summed. Where a -td input's stamps first decrease the clock jumps
    // forward by the deltas before, never back.
    double TimeoutSeconds(const FrameTime& time) const noexcept {
        if (time.Short && !ShortStampsAreTimes()) return time.Summed;
        return time.Seconds;
    }
    bool SawShortStamps() const noexcept { return sawShort_; }

private:
    FrameTime ReadOther(const LogLine& line) noexcept;
    double Start(double wall) noexcept;

    LocalClock clock_;
    bool withStart_;
    double lastDate_ = std::numeric_limits<double>::quiet_NaN();  // the last date's instant
    double startWall_ = std::numeric_limits<double>::quiet_NaN();
    double startEpoch_ = 0;
    double deltaSum_ = 0;  // ASC relative times
    double shortSum_ = 0;  // candump screen stamps
    double lastShort_ = 0;
    bool sawShort_ = false;
    bool shortDecreased_ = false;
};

}  // namespace varnock::cli
