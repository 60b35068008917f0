#pragma once

// The buckets of time that `report`'s timelines share: bus load, the
// signals, when each node was heard, the trouble codes. A bucket is `Width()`
// seconds, a power of two, counted from the first time placed (the origin);
// bucket i holds the times t with floor((t - origin) / width) = i.
//
// The grid spans at most kMaxBuckets buckets. A time outside them widens
// every bucket to twice its width, as often as it takes: bucket i of one
// level is bucket floor(i / 2) of the next, so a timeline coarsens by
// merging pairs of its buckets, and never needs the times again. A timeline
// keeps the level its indices are at and catches up when it is next touched
// (Shift()). The width starts at 2^kFirstLevel seconds; dividing by a power
// of two is exact, so a time lands in the same bucket at every level.
//
// Memory does not grow with the log's length: a timeline holds at most one
// entry per bucket, kMaxBuckets + 1 at any level.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace varnock::cli {

class TimeGrid {
public:
    static constexpr std::int64_t kMaxBuckets = 2048;
    static constexpr int kFirstLevel = -10;  // about a millisecond
    // No index is further from the origin's than this: a level of 2^1100
    // seconds holds any finite double.
    static constexpr int kLastLevel = 1100;

    bool Started() const noexcept { return started_; }
    double Origin() const noexcept { return origin_; }
    int Level() const noexcept { return level_; }
    double Width() const noexcept { return std::ldexp(1.0, level_); }
    // The range of indices placed, at the current level.
    std::int64_t Low() const noexcept { return low_; }
    std::int64_t High() const noexcept { return high_; }
    // The first and last time placed.
    double First() const noexcept { return first_; }
    double Last() const noexcept { return last_; }

    // The bucket of `seconds` (finite), after widening the buckets as far as
    // it takes for it to fit.
    std::int64_t Place(double seconds) noexcept {
        if (!started_) {
            started_ = true;
            origin_ = first_ = last_ = seconds;
        }
        first_ = seconds < first_ ? seconds : first_;
        last_ = seconds > last_ ? seconds : last_;
        double offset = seconds - origin_;
        // Most often in the bucket of the time before (none at first: NaN).
        if (const double at = offset * scale_; at >= lastAt_ && at < lastAt_ + 1) return lastIndex_;
        if (!std::isfinite(offset))
            offset = std::copysign(std::numeric_limits<double>::max(), offset);
        for (;;) {
            const double at = Floor(Scaled(offset));
            if (std::fabs(at) <= static_cast<double>(kMaxBuckets)) {
                const auto index = static_cast<std::int64_t>(at);
                const std::int64_t low = index < low_ ? index : low_;
                const std::int64_t high = index > high_ ? index : high_;
                if (high - low < kMaxBuckets) {
                    low_ = low;
                    high_ = high;
                    lastIndex_ = index;
                    lastAt_ = level_ <= 1022 ? at : kNone;  // scale_ is exact up to 1022
                    return index;
                }
            }
            Coarsen();
        }
    }

    // The bucket of `seconds` at the current level, without placing it: for
    // a time already placed.
    std::int64_t IndexOf(double seconds) const noexcept {
        return static_cast<std::int64_t>(Floor(Scaled(seconds - origin_)));
    }

    // Doubles the width of every bucket.
    void Coarsen() noexcept {
        if (level_ == kLastLevel) return;
        SetLevel(level_ + 1);
        low_ = Shifted(low_, 1);
        high_ = Shifted(high_, 1);
    }

    // Makes this grid and `other` one: both of them placed the times of the
    // same frames, the first of them first, and perhaps times of their own
    // among those, and either may have been made coarser. Both end at the
    // coarser level, spanning the times of both, made coarser still if that
    // span does not fit; their timelines catch up when next touched.
    void Join(TimeGrid& other) noexcept {
        if (!other.started_) {
            other = *this;
            return;
        }
        if (!started_) {
            *this = other;
            return;
        }
        const int level = level_ > other.level_ ? level_ : other.level_;
        const std::int64_t low =
            std::min(Shifted(low_, level - level_), Shifted(other.low_, level - other.level_));
        const std::int64_t high =
            std::max(Shifted(high_, level - level_), Shifted(other.high_, level - other.level_));
        SetLevel(level);
        low_ = low;
        high_ = high;
        first_ = std::min(first_, other.first_);
        last_ = std::max(last_, other.last_);
        while (high_ - low_ >= kMaxBuckets && level_ < kLastLevel) Coarsen();
        other = *this;
    }

    // std::floor(), which the baseline x86-64 has no instruction for: a
    // conversion to an integer and back, where the value fits one.
    static double Floor(double value) noexcept {
        if (!(std::fabs(value) < 0x1p62)) return std::floor(value);  // NaN too
        const auto whole = static_cast<double>(static_cast<std::int64_t>(value));
        if (whole == value) return value;  // -0.0 as it is
        return whole > value ? whole - 1 : whole;
    }

    // An index of `levels` levels before, at this one: floor(index / 2^levels).
    static std::int64_t Shifted(std::int64_t index, int levels) noexcept {
        if (levels >= 63) return index < 0 ? -1 : 0;
        return index >> levels;  // an arithmetic shift: floor for negative indices
    }

private:
    // The level, and what follows from it: its scale, and no bucket placed at it.
    void SetLevel(int level) noexcept {
        level_ = level;
        scale_ = std::ldexp(1.0, -level_);
        lastAt_ = kNone;
    }

    // offset / 2^level: a product with the power of two, which is as exact as
    // ldexp() while the power is a normal number (levels up to 1022).
    double Scaled(double offset) const noexcept {
        return level_ <= 1022 ? offset * scale_ : std::ldexp(offset, -level_);
    }

    bool started_ = false;
    double origin_ = 0;
    double first_ = 0;
    double last_ = 0;
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    int level_ = kFirstLevel;
    double scale_ = std::ldexp(1.0, -kFirstLevel);
    // The bucket placed last, as an index and as a double (NaN: none, or
    // one at another level), for the next time in it.
    std::int64_t lastIndex_ = 0;
    double lastAt_ = kNone;
    std::int64_t low_ = 0;  // the origin's bucket is always in the range
    std::int64_t high_ = 0;
};

}  // namespace varnock::cli
