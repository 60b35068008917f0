#pragma once

// Everything the program prints on standard output goes through one reused
// buffer that is written with write(2) when it fills and at the end.
//
// The appenders put text straight into the buffer: Reserve(n) gives room for
// n bytes, the caller writes at most n and hands back where it stopped.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace varnock::cli {

// The reader of standard output has gone away (a closed pipe): the program
// ends quietly.
struct OutputClosed {};

// Any other failed write; `error` is its errno.
struct OutputFailed {
    int error;
};

// Where a buffer's text goes when it is handed out, for a buffer that does
// not write to a file descriptor itself.
class OutputSink {
public:
    virtual void Take(std::string_view text) = 0;

protected:
    ~OutputSink() = default;
};

class OutputBuffer {
public:
    static constexpr std::size_t kDefaultCapacity = std::size_t{256} * 1024;
    // Reserve() may ask for up to this much whatever capacity was given.
    static constexpr std::size_t kMinimumCapacity = 4096;

    // Writes to the file descriptor `fd`.
    explicit OutputBuffer(int fd, std::size_t capacity = kDefaultCapacity);
    // Appends what would be written to `sink` instead.
    explicit OutputBuffer(std::string& sink, std::size_t capacity = kDefaultCapacity);
    // Hands what would be written to `sink`.
    explicit OutputBuffer(OutputSink& sink, std::size_t capacity = kDefaultCapacity);

    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    std::size_t Capacity() const noexcept { return capacity_; }
    // The bytes held, not written yet.
    std::size_t Held() const noexcept { return used_; }

    // Room for `n` bytes (at most kMinimumCapacity) at the returned pointer.
    char* Reserve(std::size_t n) {
        if (capacity_ - used_ < n) Drain();
        return data_.get() + used_;
    }
    // Keeps what was written from Reserve()'s pointer up to `end`.
    void Commit(const char* end) noexcept { used_ = static_cast<std::size_t>(end - data_.get()); }

    void Append(std::string_view text) {
        if (text.size() > capacity_ - used_) {
            AppendLong(text);
            return;
        }
        if (!text.empty()) std::memcpy(data_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void Put(char c) {
        if (used_ == capacity_) Drain();
        data_[used_++] = c;
    }

    // As Append(), but a text of at least kMinimumCapacity bytes is written
    // from where it is, after what is held, without a copy: for text made on
    // another thread, whose cache it stays in.
    void AppendThrough(std::string_view text) {
        if (text.size() < kMinimumCapacity) {
            Append(text);
            return;
        }
        Drain();
        Write(text.data(), text.size());
    }

    // Writes everything held. Throws OutputClosed or OutputFailed.
    void Flush() { Drain(); }

private:
    void Drain();
    void AppendLong(std::string_view text);
    void Write(const char* data, std::size_t size);

    int fd_ = -1;
    std::string* sink_ = nullptr;
    OutputSink* taker_ = nullptr;
    std::size_t capacity_;
    std::size_t used_ = 0;
    std::unique_ptr<char[]> data_;
};

}  // namespace varnock::cli
