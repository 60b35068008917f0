#pragma once

// The frames of a data group's channel groups of CAN frames, read by one
// walk of its records and handed out in time order (the cursors of the data
// groups are merged by time in Mf4.h).
//
// Each group's records are in time order, but a data group may keep the
// records of its groups out of time order across groups (a logger writes
// them in chunks, group by group). A frame read waits in a buffer until no
// frame still to come of any group read can go before it: the latest time
// read of each group bounds its frames to come. The buffer holds at most
// kMaxBuffered frames: when it is full, the group that holds it back (its
// records too far behind the others', or none yet) goes on alone, through a
// cursor of its own that walks the records from there (Spawned()), so
// memory stays bounded whatever the order of the records.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "logs/Mf4Frames.h"

namespace varnock::cli::mf4 {

class DataGroupCursor {
public:
    static constexpr std::size_t kMaxBuffered = std::size_t{1} << 16;

    // Reads the groups `groups` of the data group `group` from `position`
    // of the stream of its records on.
    DataGroupCursor(const StreamSource& source, const DataGroup& group,
                    std::vector<std::unique_ptr<GroupReading>> groups, std::uint64_t position = 0);
    DataGroupCursor(const DataGroupCursor&) = delete;
    DataGroupCursor& operator=(const DataGroupCursor&) = delete;

    // The next frame in time order, into Head(): false when there is none
    // (the end of the records, or a problem told).
    bool Advance();
    const Frame& Head() const noexcept { return *head_; }

    // The cursors of the groups this one gave up, to read on alone: the
    // caller takes them over and reads them as it reads this one.
    std::vector<std::unique_ptr<DataGroupCursor>>& Spawned() noexcept { return spawned_; }

private:
    enum class Read : std::uint8_t { Frame, Other, End };
    Read ReadRecord();  // the next record, a frame of it into Incoming()
    // The next two records when they are a frame's and the VLSD record of
    // its data bytes, the frame into Incoming(): false, nothing read, when
    // they are not.
    bool ReadPair();
    // After a frame of `reading` was decoded: a group's latest time only
    // grows, so the bound moves only when the group that set it read on, or
    // went.
    void Decoded(std::size_t reading) {
        const GroupReading& g = *readings_[reading];
        const bool bounding = g.Setup().order == boundOrder_;
        if (g.Done()) {
            Retire(reading);
            Bound();
        } else if (bounding) {
            Bound();
        }
    }
    void End();
    void Bound();  // the earliest frame to come of the groups still read
    bool Safe(const Frame& frame) const noexcept {
        return frame.ns != boundNs_ ? frame.ns < boundNs_ : frame.order <= boundOrder_;
    }
    void GiveUpOne();                  // the group that holds the buffer back goes on alone
    void Retire(std::size_t reading);  // a group whose records were all read

    bool Empty() const noexcept { return heaped_ ? heap_.empty() : front_ == back_; }
    std::size_t Waiting() const noexcept {
        return heaped_ ? heap_.size() : static_cast<std::size_t>(back_ - front_);
    }
    const Frame& Front() const noexcept { return heaped_ ? heap_.front() : Slot(front_); }
    const Frame& Slot(std::uint64_t n) const noexcept { return ring_[n & (ringSize_ - 1)]; }
    Frame& Slot(std::uint64_t n) noexcept { return ring_[n & (ringSize_ - 1)]; }
    // The ring's slot after the frames waiting, for the next frame read. One
    // slot more is kept: the frame handed out last may sit before the first
    // waiting.
    Frame& Incoming() {
        if (ringSize_ < back_ - front_ + 2) Grow();  // none waiting there while heaped
        return Slot(back_);
    }
    // The incoming frame waits.
    void Push() {
        if (!heaped_ && (front_ == back_ || !Slot(back_).Before(Slot(back_ - 1)))) {
            ++back_;
            return;
        }
        PushOutOfOrder();
    }
    // The earliest frame waiting into Head().
    void Take() {
        if (!heaped_) {
            head_ = &Slot(front_++);
            return;
        }
        TakeFromHeap();
    }
    void Grow();
    void PushOutOfOrder();
    void TakeFromHeap();

    StreamSource source_;
    const DataGroup& group_;
    RecordWalker walker_;
    std::vector<std::uint8_t> take_;  // by record group: whether the walk takes its records
    std::vector<long> readingOf_;     // by record group: its reading's in `readings_`, or -1
    std::vector<std::unique_ptr<GroupReading>> readings_;  // null once retired or given up
    Record held_;  // read ahead and not used yet: the next record
    bool hasHeld_ = false;
    bool pairs_ = false;  // a group's frames may be read with their VLSD records (ReadPair())
    bool ended_ = false;
    std::int64_t boundNs_ = 0;
    std::uint64_t boundOrder_ = 0;
    // The frames waiting, in time order, from the `front_`th to the
    // `back_`th frame put in a ring (a power of two of slots), or a heap of
    // them once one came out of order. A frame is decoded in its slot, and
    // handed out from there: Head() points to it until the next Advance().
    std::vector<Frame> ring_;
    std::uint64_t ringSize_ = 0;  // ring_.size(), at hand
    std::uint64_t front_ = 0;
    std::uint64_t back_ = 0;
    std::vector<Frame> heap_;
    bool heaped_ = false;
    Frame popped_;  // the last frame taken out of the heap
    const Frame* head_ = &popped_;
    std::vector<std::unique_ptr<DataGroupCursor>> spawned_;
};

}  // namespace varnock::cli::mf4
