#pragma once

// A log container's zlib data inflated on a second thread while the reader
// goes through the frames of the container before it (BlfContainers.h).
// Inflating is four tenths of the time a compressed BLF takes to read on one
// core; with a second core the two overlap.
//
// One container at a time: Start() hands over a copy of its compressed bytes,
// Take() waits for them inflated and hands over the buffer that holds them.
// The reader asks for a container it has come to by its offset in the file,
// and inflates it itself when none was started at that offset or when it did
// not inflate whole, so a damaged container is reported exactly as without
// this. Built with libdeflate only (cli/CMakeLists.txt); the reader starts
// nothing on a machine of one core.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace varnock::cli::blf {

// Inflated data, at Buffer + kFront: the room before it takes the end of the
// container before, so that an object that crosses into this one is whole
// without a copy of the rest.
struct Inflated {
    static constexpr std::size_t kFront = 1024;
    std::unique_ptr<char[]> Buffer;
    std::size_t Capacity = 0;
    std::size_t Size = 0;
};

class InflateAhead {
public:
    InflateAhead() = default;
    ~InflateAhead();
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;

    // Whether inflating ahead can help here: a second core.
    static bool Helps() noexcept;

    // Starts inflating a copy of the `size` bytes at `packed`, which give at
    // most `unpacked` bytes, under `key`; what was started before and not
    // taken is dropped. False when nothing could be started.
    bool Start(std::uint64_t key, const unsigned char* packed, std::size_t size,
               std::size_t unpacked);

    // The data started under `key` with these sizes, once inflated: true with
    // it in `out`; false, with `out` untouched, when none was started so or it
    // did not inflate whole.
    bool Take(std::uint64_t key, std::size_t size, std::size_t unpacked, Inflated& out);

    // A buffer to inflate into later (Capacity bytes).
    void Recycle(std::unique_ptr<char[]> buffer, std::size_t capacity) noexcept;

    // Waits for and forgets what was started.
    void Drop();

private:
    enum class State : std::uint8_t { Idle, Queued, Done };
    void Work();
    void WaitWhileQueued(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool threadFailed_ = false;
    State state_ = State::Idle;  // under mutex_
    bool stop_ = false;          // under mutex_

    // Owned by the thread while Queued, by the reader otherwise.
    std::uint64_t key_ = 0;
    std::unique_ptr<unsigned char[]> packed_;
    std::size_t packedCapacity_ = 0;
    std::size_t packedSize_ = 0;
    std::size_t unpacked_ = 0;
    Inflated out_;
    bool whole_ = false;
    void* decompressor_ = nullptr;  // the thread's

    Inflated spare_;  // a buffer given back, Size unused
};

}  // namespace varnock::cli::blf
