#include "logs/Mf4Cursors.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace varnock::cli::mf4 {

namespace {

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// For a heap whose root is the earliest frame.
bool After(const Frame& a, const Frame& b) noexcept { return b.Before(a); }

}  // namespace

DataGroupCursor::DataGroupCursor(const StreamSource& source, const DataGroup& group,
                                 std::vector<std::unique_ptr<GroupReading>> groups,
                                 std::uint64_t position)
    : source_(source),
      group_(group),
      take_(group.groups.size(), 0),
      readingOf_(group.groups.size(), -1),
      readings_(std::move(groups)) {
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const GroupSetup& setup = readings_[i]->Setup();
        take_[setup.slot] = 1;
        readingOf_[setup.slot] = static_cast<long>(i);
        pairs_ = pairs_ || readings_[i]->Paired();
        if (setup.vlsdSlot >= 0) {
            take_[static_cast<std::size_t>(setup.vlsdSlot)] = 1;
            readingOf_[static_cast<std::size_t>(setup.vlsdSlot)] = static_cast<long>(i);
        }
    }
    if (position == 0) {
        walker_.Start(source, group);
    } else if (!walker_.StartAt(source, group, position)) {
        ended_ = true;
    }
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        if (readings_[i]->Done()) Retire(i);
    }
    Bound();
}

bool DataGroupCursor::Advance() {
    for (;;) {
        if (!Empty()) {
            if (ended_ || Safe(Front())) {
                Take();
                return true;
            }
        } else if (ended_) {
            return false;
        }
        if (Waiting() >= kMaxBuffered && !hasHeld_) {
            GiveUpOne();
            continue;
        }
        switch (ReadRecord()) {
            case Read::End: End(); break;
            case Read::Other: break;
            case Read::Frame:
                if (Empty() && Safe(Slot(back_))) {
                    head_ = &Slot(back_);
                    return true;
                }
                Push();
                break;
        }
    }
}

bool DataGroupCursor::ReadPair() {
    // A frame's record and the VLSD record of its data bytes right after
    // it, as the loggers write them, are decoded where the walk holds them;
    // any other record, or a pair that is not that, is read one record at a
    // time.
    RecordPair pair;
    if (hasHeld_ || !walker_.Peek(pair) || take_[pair.group] == 0 || take_[pair.vlsd] == 0)
        return false;
    const auto reading = static_cast<std::size_t>(readingOf_[pair.group]);
    if (!readings_[reading]->DecodePair(pair, Incoming())) return false;
    walker_.Take(pair);
    Decoded(reading);
    return true;
}

DataGroupCursor::Read DataGroupCursor::ReadRecord() {
    if (pairs_ && ReadPair()) return Read::Frame;
    Record record;
    if (hasHeld_) {
        record = held_;
        hasHeld_ = false;
    } else if (!walker_.Next(record, take_)) {
        return Read::End;
    }
    const auto reading = static_cast<std::size_t>(readingOf_[record.group]);
    GroupReading& g = *readings_[reading];
    if (group_.groups[record.group].vlsd) {
        g.Remember(record);
        return Read::Other;
    }
    if (!g.Decode(record, Incoming(), Walk{walker_, take_, held_, hasHeld_})) return Read::End;
    Decoded(reading);
    return Read::Frame;
}

void DataGroupCursor::End() {
    ended_ = true;
    if (walker_.Failed() || source_.trouble->Any()) return;
    for (const auto& reading : readings_) {
        if (!reading || !reading->Setup().counted) continue;
        const GroupSetup& setup = reading->Setup();
        source_.trouble->Fail(group_.groups[setup.slot].offset,
                              fmt::format("the data ends after {} of the {} records this "
                                          "channel group counts (a truncated file?)",
                                          reading->Read(), setup.records));
        return;
    }
}

void DataGroupCursor::Bound() {
    boundNs_ = kNoBound;
    boundOrder_ = std::numeric_limits<std::uint64_t>::max();
    for (const auto& reading : readings_) {
        if (!reading) continue;
        const std::int64_t latest = reading->Latest();
        const std::uint64_t order = reading->Setup().order;
        if (latest < boundNs_ || (latest == boundNs_ && order < boundOrder_)) {
            boundNs_ = latest;
            boundOrder_ = order;
        }
    }
}

void DataGroupCursor::Retire(std::size_t reading) {
    const GroupSetup& setup = readings_[reading]->Setup();
    take_[setup.slot] = 0;
    if (setup.vlsdSlot >= 0) take_[static_cast<std::size_t>(setup.vlsdSlot)] = 0;
    readings_[reading].reset();
}

void DataGroupCursor::GiveUpOne() {
    std::size_t behind = readings_.size();
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        if (!readings_[i]) continue;
        if (behind == readings_.size() || readings_[i]->Latest() < readings_[behind]->Latest())
            behind = i;
    }
    if (behind == readings_.size()) {
        ended_ = true;  // cannot be: with no group read, every frame waiting is safe
        return;
    }
    std::vector<std::unique_ptr<GroupReading>> alone;
    alone.push_back(std::move(readings_[behind]));
    const GroupSetup& setup = alone.front()->Setup();
    take_[setup.slot] = 0;
    if (setup.vlsdSlot >= 0) take_[static_cast<std::size_t>(setup.vlsdSlot)] = 0;
    spawned_.push_back(
        std::make_unique<DataGroupCursor>(source_, group_, std::move(alone), walker_.Position()));
    Bound();
}

void DataGroupCursor::Grow() {
    std::vector<Frame> ring(std::max<std::size_t>(16, ring_.size() * 2));
    for (std::uint64_t n = front_; n != back_; ++n) ring[n & (ring.size() - 1)] = Slot(n);
    ring_ = std::move(ring);
    ringSize_ = ring_.size();
}

void DataGroupCursor::PushOutOfOrder() {
    const Frame& frame = Slot(back_);
    if (!heaped_) {
        // The frames waiting go into a heap.
        heap_.clear();
        for (std::uint64_t n = front_; n != back_; ++n) heap_.push_back(Slot(n));
        heaped_ = true;
        front_ = back_;
        heap_.push_back(frame);
        std::make_heap(heap_.begin(), heap_.end(), After);
        return;
    }
    heap_.push_back(frame);
    std::push_heap(heap_.begin(), heap_.end(), After);
}

void DataGroupCursor::TakeFromHeap() {
    std::pop_heap(heap_.begin(), heap_.end(), After);
    popped_ = heap_.back();
    heap_.pop_back();
    head_ = &popped_;
    if (heap_.empty()) heaped_ = false;
}

}  // namespace varnock::cli::mf4
