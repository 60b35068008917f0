#include "logs/Mf4Ahead.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace varnock::cli::mf4 {

bool FramesAhead::Helps() noexcept { return std::thread::hardware_concurrency() >= 2; }

bool FramesAhead::Start(Produce produce) {
    Stop();
    produce_ = std::move(produce);
    for (Batch& b : batches_) {
        b.count = 0;
        b.full = b.last = false;
    }
    stop_ = false;
    failure_ = nullptr;
    taken_ = next_ = 0;
    holding_ = ended_ = false;
    try {
        thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void FramesAhead::Stop() noexcept {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
    ended_ = true;
}

void FramesAhead::Work() {
    std::size_t fill = 0;
    for (;;) {
        Batch& batch = batches_[fill];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !batch.full; });
            if (stop_) return;
        }
        // The batch is the thread's alone until it is marked full.
        std::size_t count = 0;
        bool last = false;
        try {
            while (count < kBatch && !last) {
                // The batches grow as frames come: a small file's are small.
                if (count == batch.frames.size())
                    batch.frames.resize(std::min(kBatch, std::max<std::size_t>(16, 2 * count)));
                last = !produce_(batch.frames.data(), batch.frames.size(), count);
            }
        } catch (...) {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            last = true;
        }
        {
            const std::lock_guard lock(mutex_);
            batch.count = count;
            batch.last = last;
            batch.full = true;
        }
        changed_.notify_all();
        if (last) return;
        fill = (fill + 1) % kBatches;
    }
}

const ReadyFrame* FramesAhead::NextBatch() {
    for (;;) {
        if (holding_) {
            Batch& batch = batches_[taken_];
            if (next_ < batch.count) return &batch.frames[next_++];
            const bool last = batch.last;
            {
                const std::lock_guard lock(mutex_);
                batch.full = false;
            }
            changed_.notify_all();
            holding_ = false;
            taken_ = (taken_ + 1) % kBatches;
            if (last) {
                thread_.join();
                ended_ = true;
                if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
            }
        }
        if (ended_) return nullptr;
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batches_[taken_].full; });
        holding_ = true;
        next_ = 0;
    }
}

}  // namespace varnock::cli::mf4
