#include "analysis/TimeAxis.h"

#include <algorithm>
#include <ctime>

#include "platform/Platform.h"

namespace varnock::cli {

namespace {

// Seconds east of UTC at the instant `t` in the local time zone; 0 when the
// C library cannot say.
double OffsetAt(std::time_t t) noexcept { return static_cast<double>(platform::LocalOffsetAt(t)); }

}  // namespace

LocalClock::LocalClock() { tzset(); }

void LocalClock::Fill(double minute) noexcept {
    minute_ = minute;
    earlyOffset_ = lateOffset_ = 0;
    // Beyond what any time_t holds: no zone.
    if (!(std::abs(minute) < 1e15)) return;
    const auto wall = static_cast<std::time_t>(minute);
    // The instant is within a day of the wall-clock time read as UTC: the
    // offsets a day before and after are those it may have, and an offset
    // fits when the instant it gives has it.
    constexpr std::time_t kDay = 86400;
    const double before = OffsetAt(wall - kDay);
    const double after = OffsetAt(wall + kDay);
    const auto fits = [wall](double offset) {
        return OffsetAt(wall - static_cast<std::time_t>(offset)) == offset;
    };
    const bool beforeFits = fits(before);
    const bool afterFits = before != after && fits(after);
    if (beforeFits && afterFits) {
        earlyOffset_ = std::max(before, after);  // the larger offset is the earlier instant
        lateOffset_ = std::min(before, after);
    } else {
        earlyOffset_ = lateOffset_ = afterFits ? after : before;
    }
}

void TimeAxis::BeginInput() noexcept {
    lastDate_ = std::numeric_limits<double>::quiet_NaN();
    deltaSum_ = 0;
    shortSum_ = 0;
    lastShort_ = 0;
    sawShort_ = false;
    shortDecreased_ = false;
}

double TimeAxis::Start(double wall) noexcept {
    if (!withStart_ || std::isnan(wall)) return std::numeric_limits<double>::quiet_NaN();
    if (wall != startWall_) {
        startWall_ = wall;
        startEpoch_ = clock_.ToEpoch(wall, std::numeric_limits<double>::quiet_NaN());
    }
    return startEpoch_;
}

FrameTime TimeAxis::ReadOther(const LogLine& line) noexcept {
    const CanFrame& f = line.frame;
    FrameTime t;
    if (f.timeBase == TimeBase::None || f.time.empty() || f.time.size() > kMaxTimeText) return t;
    const double value = f.Seconds();
    if (f.timeUnit == TimeUnit::Date) {
        t.Seconds = t.Since = clock_.ToEpoch(value, lastDate_);
        lastDate_ = t.Seconds;
        return t;
    }
    if (f.timeBase == TimeBase::Delta && line.format == LogFormat::CandumpScreen) {
        if (sawShort_ && value < lastShort_) shortDecreased_ = true;
        sawShort_ = true;
        lastShort_ = value;
        shortSum_ += value;
        t.Seconds = t.Since = value;
        t.Summed = shortSum_;
        t.Short = true;
        t.AsWritten = true;
        return t;
    }
    double since = value;
    if (f.timeBase == TimeBase::Delta) since = deltaSum_ += value;
    const double start = Start(f.startWallClock);
    t.Since = since;
    t.Seconds = std::isnan(start) ? since : start + since;
    t.AsWritten =
        std::isnan(start) && f.timeBase == TimeBase::Absolute && f.timeUnit == TimeUnit::Seconds;
    return t;
}

}  // namespace varnock::cli
