#include "logs/BlfInflate.h"

#include <cstring>
#include <system_error>
#include <utility>

#include <libdeflate.h>

namespace varnock::cli::blf {

InflateAhead::~InflateAhead() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (decompressor_ != nullptr)
        libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decompressor_));
}

bool InflateAhead::Helps() noexcept { return std::thread::hardware_concurrency() >= 2; }

bool InflateAhead::Start(std::uint64_t key, const unsigned char* packed, std::size_t size,
                         std::size_t unpacked) {
    Drop();
    if (threadFailed_) return false;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Work(); });
        } catch (const std::system_error&) {
            threadFailed_ = true;
            return false;
        }
    }
    if (packedCapacity_ < size) {
        packed_ = std::make_unique_for_overwrite<unsigned char[]>(size);
        packedCapacity_ = size;
    }
    if (size > 0) std::memcpy(packed_.get(), packed, size);
    const std::size_t room = Inflated::kFront + unpacked;
    if (out_.Capacity < room) {
        if (spare_.Capacity >= room) {
            out_ = std::move(spare_);
            spare_ = {};
        } else {
            out_.Buffer = std::make_unique_for_overwrite<char[]>(room);
            out_.Capacity = room;
        }
    }
    key_ = key;
    packedSize_ = size;
    unpacked_ = unpacked;
    {
        const std::lock_guard lock(mutex_);
        state_ = State::Queued;
    }
    changed_.notify_all();
    return true;
}

bool InflateAhead::Take(std::uint64_t key, std::size_t size, std::size_t unpacked, Inflated& out) {
    {
        std::unique_lock lock(mutex_);
        if (state_ == State::Idle) return false;
        WaitWhileQueued(lock);
        state_ = State::Idle;
    }
    if (key != key_ || size != packedSize_ || unpacked != unpacked_ || !whole_) return false;
    out = std::move(out_);
    out_ = {};
    return true;
}

void InflateAhead::Recycle(std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept {
    // Kept while the thread owns out_; the larger of two is kept.
    if (capacity > spare_.Capacity) {
        spare_.Buffer = std::move(buffer);
        spare_.Capacity = capacity;
    }
}

void InflateAhead::Drop() {
    std::unique_lock lock(mutex_);
    WaitWhileQueued(lock);
    state_ = State::Idle;
}

void InflateAhead::WaitWhileQueued(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return state_ != State::Queued; });
}

void InflateAhead::Work() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || state_ == State::Queued; });
            if (stop_) return;
        }
        if (decompressor_ == nullptr) decompressor_ = libdeflate_alloc_decompressor();
        std::size_t size = 0;
        whole_ = decompressor_ != nullptr &&
                 libdeflate_zlib_decompress(static_cast<libdeflate_decompressor*>(decompressor_),
                                            packed_.get(), packedSize_,
                                            out_.Buffer.get() + Inflated::kFront, unpacked_,
                                            &size) == LIBDEFLATE_SUCCESS;
        out_.Size = whole_ ? size : 0;
        {
            const std::lock_guard lock(mutex_);
            state_ = State::Done;
        }
        changed_.notify_all();
    }
}

}  // namespace varnock::cli::blf
