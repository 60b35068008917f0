#pragma once

// A timeline on a TimeGrid (TimeGrid.h): what happened in each bucket, kept
// for the buckets in which anything did, in order.
//
// Buckets<Cell> keeps one Cell per bucket; a Cell has
//   void Merge(const Cell& other);  // another bucket's cell, merged into this one's
// Runs keeps the runs of buckets in which something was on.
//
// Both are at a level of the grid and catch up with the grid's when they
// are touched (CatchUp()): their buckets merge in pairs, once per level, in
// one pass. They hold at most one entry per bucket of the grid's range, so
// their memory does not grow with the log's length.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/TimeGrid.h"

namespace varnock::cli {

template <class Cell>
class Buckets {
public:
    struct Entry {
        std::int64_t Index = 0;
        Cell Value{};
    };

    // The cell of bucket `index` at `level`, which is the grid's and no lower
    // than the timeline's; `fresh` is set when the bucket had none.
    Cell& At(std::int64_t index, int level, bool& fresh) {
        if (level != level_) CatchUp(level);
        fresh = false;
        if (!entries_.empty() && entries_.back().Index == index) [[likely]]
            return entries_.back().Value;
        fresh = true;
        if (entries_.empty() || entries_.back().Index < index) {
            entries_.push_back({index, Cell{}});
            return entries_.back().Value;
        }
        // A time that went back.
        auto at = std::lower_bound(entries_.begin(), entries_.end(), index,
                                   [](const Entry& e, std::int64_t i) { return e.Index < i; });
        if (at != entries_.end() && at->Index == index) {
            fresh = false;
            return at->Value;
        }
        return entries_.insert(at, Entry{index, Cell{}})->Value;
    }

    // Merges pairs of buckets up to `level`.
    void CatchUp(int level) {
        if (level <= level_) return;
        const int levels = level - level_;
        level_ = level;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const std::int64_t index = TimeGrid::Shifted(entries_[i].Index, levels);
            if (kept > 0 && entries_[kept - 1].Index == index) {
                entries_[kept - 1].Value.Merge(entries_[i].Value);
                continue;
            }
            entries_[kept] = entries_[i];
            entries_[kept].Index = index;
            ++kept;
        }
        entries_.resize(kept);
    }

    int Level() const noexcept { return level_; }
    const std::vector<Entry>& Entries() const noexcept { return entries_; }
    bool Empty() const noexcept { return entries_.empty(); }

private:
    int level_ = TimeGrid::kFirstLevel;
    std::vector<Entry> entries_;
};

class Runs {
public:
    struct Run {
        std::int64_t First = 0;
        std::int64_t Last = 0;  // included
    };

    // Bucket `index` on, at `level` (the grid's).
    void Add(std::int64_t index, int level) {
        // Most often the bucket of the last one.
        if (level == level_ && !runs_.empty() && runs_.back().Last == index) [[likely]]
            return;
        Span(index, index, level);
    }

    // Buckets `first` to `last` on.
    void Span(std::int64_t first, std::int64_t last, int level) {
        if (level != level_) CatchUp(level);
        if (!runs_.empty()) {
            Run& back = runs_.back();
            if (first >= back.First && first <= back.Last + 1) [[likely]] {
                back.Last = std::max(back.Last, last);
                return;
            }
            if (first > back.Last + 1) {
                runs_.push_back({first, last});
                return;
            }
        } else {
            runs_.push_back({first, last});
            return;
        }
        // Back in time: in its place, then the runs it touches merged.
        auto at = std::lower_bound(runs_.begin(), runs_.end(), first,
                                   [](const Run& r, std::int64_t i) { return r.First < i; });
        at = runs_.insert(at, {first, last});
        Normalise();
    }

    void CatchUp(int level) {
        if (level <= level_) return;
        const int levels = level - level_;
        level_ = level;
        for (Run& run : runs_) {
            run.First = TimeGrid::Shifted(run.First, levels);
            run.Last = TimeGrid::Shifted(run.Last, levels);
        }
        Normalise();
    }

    int Level() const noexcept { return level_; }
    const std::vector<Run>& Entries() const noexcept { return runs_; }
    bool Empty() const noexcept { return runs_.empty(); }

private:
    // Sorted runs that touch or overlap made one.
    void Normalise() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            if (kept > 0 && runs_[i].First <= runs_[kept - 1].Last + 1) {
                runs_[kept - 1].Last = std::max(runs_[kept - 1].Last, runs_[i].Last);
                continue;
            }
            runs_[kept++] = runs_[i];
        }
        runs_.resize(kept);
    }

    int level_ = TimeGrid::kFirstLevel;
    std::vector<Run> runs_;
};

}  // namespace varnock::cli
