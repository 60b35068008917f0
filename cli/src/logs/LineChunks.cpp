#include "logs/LineChunks.h"

namespace varnock::cli {

LineChunks::LineChunks(std::size_t workers) {
    for (std::size_t i = 0; i < 2 * workers; ++i) {
        chunks_.push_back(std::make_unique<Chunk>());
        free_.push_back(chunks_.back().get());
    }
}

LineChunks::Chunk* LineChunks::Free() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || !free_.empty(); });
    if (failure_) return nullptr;
    Chunk* const chunk = free_.back();
    free_.pop_back();
    chunk->text.clear();
    chunk->overlong.clear();
    return chunk;
}

void LineChunks::Send(Chunk& chunk) {
    {
        const std::lock_guard lock(mutex_);
        chunk.sequence = sequence_++;
        sent_.push_back(&chunk);
    }
    changed_.notify_all();
}

bool LineChunks::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || turn_ == sequence_; });
    return !failure_;
}

LineChunks::Chunk* LineChunks::Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || finished_ || !sent_.empty(); });
    if (failure_ || sent_.empty()) return nullptr;
    Chunk* const chunk = sent_.front();
    sent_.pop_front();
    return chunk;
}

bool LineChunks::AwaitTurn(const Chunk& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || turn_ == chunk.sequence; });
    return !failure_;
}

void LineChunks::Done(Chunk& chunk) {
    {
        const std::lock_guard lock(mutex_);
        ++turn_;
        free_.push_back(&chunk);
    }
    changed_.notify_all();
}

void LineChunks::Fail(std::exception_ptr failure) noexcept {
    {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }
    changed_.notify_all();
}

void LineChunks::Finish() noexcept {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void LineChunks::Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace varnock::cli
