// Mf4Reader's frames handed out in time order: the cursors of the data
// groups merged by the time of their next frame, on the thread that reads
// ahead where there is one, and each frame's line written on the caller's
// (Mf4.h).

#include <algorithm>
#include <string_view>

#include "logs/Mf4.h"
#include "logs/Mf4Ahead.h"
#include "logs/Mf4Cursors.h"

namespace varnock::cli {

using namespace mf4;

bool Mf4Reader::Later(std::size_t a, std::size_t b) const noexcept {
    return cursors_[b]->Head().Before(cursors_[a]->Head());
}

void Mf4Reader::Prime(std::size_t cursor) {
    const auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
    if (cursors_[cursor]->Advance()) {
        heap_.push_back(cursor);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    Adopt(cursor);
}

void Mf4Reader::Adopt(std::size_t cursor) {
    // The groups a cursor gave up come with cursors of their own.
    auto& spawned = cursors_[cursor]->Spawned();
    if (spawned.empty()) return;
    std::vector<std::unique_ptr<DataGroupCursor>> adopted = std::move(spawned);
    spawned.clear();
    for (auto& c : adopted) {
        cursors_.push_back(std::move(c));
        Prime(cursors_.size() - 1);
    }
}

bool Mf4Reader::Next(Mf4Frame& frame) {
    if (!begun_) {
        begun_ = true;
        if (readAhead_) {
            ahead_->Start([this](ReadyFrame* out, std::size_t room, std::size_t& made) {
                return Produce(out, room, made);
            });
        }
    }
    const ReadyFrame* ready = nullptr;
    std::size_t made = 0;
    if (ahead_->Running()) {
        ready = ahead_->Next();
    } else if (Produce(own_.get(), 1, made)) {
        ready = own_.get();
    }
    if (ready == nullptr) return false;
    blf::FrameFacts facts = ready->facts;
    facts.Data = ready->data.data();
    frame.number = ++number_;
    frame.text = text_.Write(facts, ready->stamp, false, frame.line, lines_);
    // Nine decimals written; those the master channel holds kept, and any
    // finer digit the header's start time adds to them (never cut away).
    std::string_view& time = frame.line.frame.time;
    std::size_t cut = static_cast<std::size_t>(9 - ready->decimals);
    while (cut > 0 &&
           time.substr(time.size() - cut).find_first_not_of('0') != std::string_view::npos)
        --cut;
    time.remove_suffix(cut);
    frame.line.frame.ForgetSeconds();
    return true;
}

bool Mf4Reader::Produce(ReadyFrame* out, std::size_t room, std::size_t& made) {
    if (!setUp_) {
        setUp_ = true;
        Setup();
    }
    const auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
    for (; made < room; ++made) {
        // The cursor of the earliest frame is kept out of the heap while it
        // stays the earliest, as the cursor of most frames mostly does.
        if (current_ == kNoCursor) {
            if (heap_.empty()) return false;
            std::pop_heap(heap_.begin(), heap_.end(), later);
            current_ = heap_.back();
            heap_.pop_back();
        }
        DataGroupCursor& cursor = *cursors_[current_];
        const Frame& head = cursor.Head();
        // The time: the start plus the master channel's, none before 1970.
        std::uint64_t stamp = 0;
        if (head.ns >= 0) {
            if (__builtin_add_overflow(start_, static_cast<std::uint64_t>(head.ns), &stamp))
                stamp = ~std::uint64_t{0};
        } else {
            const std::uint64_t back = static_cast<std::uint64_t>(-(head.ns + 1)) + 1;
            stamp = back > start_ ? 0 : start_ - back;
        }
        ReadyFrame& ready = out[made];
        ready.stamp = stamp;
        ready.decimals = head.decimals;
        ready.facts = head.facts;
        ready.data = head.data;
        const std::size_t mine = current_;
        const bool more = cursor.Advance();
        if (!cursor.Spawned().empty()) Adopt(mine);
        if (!more) {
            current_ = kNoCursor;
        } else if (!heap_.empty() && Later(mine, heap_.front())) {
            heap_.push_back(mine);
            std::push_heap(heap_.begin(), heap_.end(), later);
            std::pop_heap(heap_.begin(), heap_.end(), later);
            current_ = heap_.back();
            heap_.pop_back();
        }
    }
    return true;
}

}  // namespace varnock::cli
