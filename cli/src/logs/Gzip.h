#pragma once

// gzip-compressed input (RFC 1952, one member or several one after another)
// inflated through zlib into the caller's buffer, its compressed bytes read
// from a file descriptor through a bounded buffer of its own.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varnock::cli {

class GzipInflater {
public:
    // Reads compressed bytes into `into` (at most `room`): the count, 0 at the
    // end, -1 after a failed read (the caller keeps its errno).
    using ReadRaw = std::function<long(char* into, std::size_t room)>;

    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // Starts a new input whose first compressed bytes, already read, are `first`.
    void Start(std::string_view first, ReadRaw read);

    // Inflates into `into`, at most `room` bytes: the count, 0 at the end of the
    // data or on a problem (see Problem()), -1 after a failed read.
    long Read(char* into, std::size_t room);

    // Why the data could not be read to its end, as "offset N: reason", N
    // being the offset in the compressed input where it was found; empty if
    // it could.
    std::string_view Problem() const noexcept { return problem_; }

    // The compressed input buffer: at least as large as the line reader's
    // first read, whose bytes all start the compressed input.
    static constexpr std::size_t kInputSize = std::size_t{256} << 10;

private:
    long Feed();  // reads more compressed bytes: the count, -1 after a failed read
    void Fail(std::string_view reason);

    z_stream stream_{};
    bool initialised_ = false;
    bool ended_ = false;  // the last member ended and no input follows
    bool atInputEnd_ = false;
    std::unique_ptr<unsigned char[]> input_;
    ReadRaw read_;
    std::uint64_t fed_ = 0;  // the compressed bytes given to zlib so far
    std::string problem_;
};

}  // namespace varnock::cli
