#pragma once

// The frames of an MF4 file read on a second thread while the caller's
// thread writes the ones before (Mf4.h): the walk of the records, their
// decoding and the merge by time take about as long as writing the frames
// out, and the two overlap where the machine has a second core.
//
// The frames come in batches of kBatch, kBatches of them taken in turn: the
// thread fills those the caller gave back while it takes the others, so the
// frames held stay bounded, and a thread held up for a moment (by another
// program on a busy machine) holds the other up only when it is a few
// batches behind. What
// the thread reads (the file, the inflater, the reader's problem) is the
// caller's again once Next() said the end, or after Stop().

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "logs/BlfObjects.h"
#include "logs/Mf4Records.h"

namespace varnock::cli::mf4 {

// A frame ready to be written: its time in ns since 1970, the decimals of a
// second it holds, its facts (Data: null, the bytes being in `data`).
struct ReadyFrame {
    std::uint64_t stamp = 0;
    int decimals = 9;
    blf::FrameFacts facts;
    std::array<unsigned char, kFrameData> data;
};

class FramesAhead {
public:
    static constexpr std::size_t kBatch = 4096;
    static constexpr std::size_t kBatches = 4;
    // The next frames into `out`, from `out[made]` to at most `out[room - 1]`,
    // `made` counting each: false when the end of the frames came first.
    using Produce = std::function<bool(ReadyFrame* out, std::size_t room, std::size_t& made)>;

    FramesAhead() = default;
    FramesAhead(const FramesAhead&) = delete;
    FramesAhead& operator=(const FramesAhead&) = delete;
    ~FramesAhead() { Stop(); }

    // Whether a second thread helps: the machine has a second core.
    static bool Helps() noexcept;

    // Starts the thread calling `produce` until it says the end: false when
    // no thread could be started (nothing was produced).
    bool Start(Produce produce);
    // The next frame, valid until the next call: null at the end. An
    // exception thrown by `produce` is thrown here, in its place.
    const ReadyFrame* Next() {
        if (holding_) {
            Batch& batch = batches_[taken_];
            if (next_ < batch.count) return &batch.frames[next_++];
        }
        return NextBatch();
    }
    // Has the thread stop after the frame it is producing, and waits for it.
    void Stop() noexcept;
    bool Running() const noexcept { return thread_.joinable(); }

private:
    struct Batch {
        std::vector<ReadyFrame> frames;
        std::size_t count = 0;
        bool full = false;  // filled, and not yet given back by the caller
        bool last = false;  // the end of the frames comes after it
    };
    void Work();
    const ReadyFrame* NextBatch();

    Produce produce_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::array<Batch, kBatches> batches_;
    bool stop_ = false;
    std::exception_ptr failure_;
    // The caller's side: the batch taken and the next frame in it.
    std::size_t taken_ = 0;
    std::size_t next_ = 0;
    bool holding_ = false;
    bool ended_ = false;
};

}  // namespace varnock::cli::mf4
