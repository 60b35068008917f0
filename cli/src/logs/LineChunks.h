#pragma once

// The chunks of lines that a big input is split into, for threads that read
// them at once and write what they make of them in the input's order
// (InputRunner::RunSplit, SplitInputs.h).
//
// One thread, the reader, fills free chunks with whole lines and sends them;
// each worker takes the next chunk sent, reads it into its own output, waits
// for its turn (every chunk sent before it done), writes, and hands the turn
// on with Done(). A fixed set of chunks goes round, so the lines held at
// once are bounded: two chunks for each worker.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace varnock::cli {

class LineChunks {
public:
    struct Chunk {
        std::string text;  // whole lines, each with its ending
        std::vector<std::uint64_t>
            overlong;                   // lines too long to read, each an empty line in `text`
        std::uint64_t firstNumber = 1;  // the line number of the first line
        std::uint64_t sequence = 0;     // its place among all chunks sent
        std::size_t input = 0;          // the input it belongs to
    };

    // Thrown by a worker's wait when the run was stopped.
    struct Stopped {};

    explicit LineChunks(std::size_t workers);
    LineChunks(const LineChunks&) = delete;
    LineChunks& operator=(const LineChunks&) = delete;

    // The reader's side. A free chunk, emptied, once one is; nullptr when
    // the run was stopped.
    Chunk* Free();
    void Send(Chunk& chunk);
    // Waits until every chunk sent is done; false when the run was stopped.
    bool Drain();

    // The workers' side. The next chunk sent; nullptr once Finish() was
    // called and every chunk sent was taken, or when the run was stopped.
    Chunk* Next();
    // Waits until the chunk's output is next; false when the run was stopped.
    bool AwaitTurn(const Chunk& chunk);
    // The chunk is written: the turn passes to the next, the chunk is free.
    void Done(Chunk& chunk);

    // Stops the run for an exception of a worker, which Rethrow() throws.
    void Fail(std::exception_ptr failure) noexcept;
    // No more chunks come: the workers end.
    void Finish() noexcept;
    void Rethrow() const;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    std::deque<Chunk*> sent_;
    std::uint64_t sequence_ = 0;  // of the next chunk sent
    std::uint64_t turn_ = 0;      // of the chunk whose output is next
    bool finished_ = false;
    std::exception_ptr failure_;
};

}  // namespace varnock::cli
