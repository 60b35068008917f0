/*
 * Reads lines from a file descriptor, or from a text in memory, into one fixed buffer, and hands
 * each out as views into that buffer. Start or StartText resets all state and must come before
 * Next. Next cuts lines from the held bytes and calls Fill when no whole line is held. Fill first
 * moves the held bytes to the front, so every view from Next holds only until the next call. A
 * line longer than the buffer comes out in pieces marked overlong, and only its last piece is
 * complete.
 */
#include "Input.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnock::cli {

// The buffer is left uninitialised; only bytes in [begin_, end_) are ever read.
LineReader::LineReader(std::size_t capacity)
    : capacity_(capacity), buffer_(std::make_unique_for_overwrite<char[]>(capacity)) {}

void LineReader::Start(int fd, ReadObserver* observer) noexcept {
    begin_ = end_ = 0;
    atEnd_ = inOverlong_ = false;
    error_ = 0;
    bytesRead_ = 0;
    fd_ = fd;
    observer_ = observer;
    text_ = {};
}

// A descriptor of -1 selects the text, which must outlive the reading since only its view is kept.
// Each Fill copies at most chunk bytes, at least 1, so every Fill makes progress.
void LineReader::StartText(std::string_view text, std::size_t chunk) noexcept {
    Start(-1);
    text_ = text;
    chunk_ = std::max<std::size_t>(chunk, 1);
}

bool LineReader::Next(InputLine& line) {
    char* const data = buffer_.get();
    for (;;) {
        const std::size_t held = end_ - begin_;
        if (held > 0) {
            char* const first = data + begin_;
            if (auto* newline = static_cast<char*>(std::memchr(first, '\n', held))) {
                const std::size_t size = static_cast<std::size_t>(newline - first);
                // The carriage return of CRLF moves from the body to the ending: "ab\r\n" gives
                // body "ab", ending "\r\n".
                const bool crlf = size > 0 && newline[-1] == '\r';
                line.body = std::string_view(first, crlf ? size - 1 : size);
                line.ending = std::string_view(crlf ? newline - 1 : newline, crlf ? 2 : 1);
                line.overlong = inOverlong_;
                line.complete = true;
                inOverlong_ = false;
                begin_ += size + 1;
                return true;
            }
            // With capacity 4, "abcdef\n" gives "abcd" as an overlong, incomplete piece, then "ef"
            // as an overlong, complete line.
            if (atEnd_ || held == capacity_) {
                // The last line without an ending, or a full buffer without a
                // line break: hand it all out.
                line.body = std::string_view(first, held);
                line.ending = {};
                line.overlong = inOverlong_ || !atEnd_;
                line.complete = atEnd_;
                inOverlong_ = !atEnd_;
                begin_ = end_;
                return true;
            }
        } else if (atEnd_) {
            // An input that ends right after a piece gets an empty, complete line to close the
            // overlong one.
            if (!inOverlong_) return false;
            // The input ended right after a piece: the line ends here.
            line = InputLine{{}, {}, true, true};
            inOverlong_ = false;
            return true;
        }
        // At the end of input the loop goes round once more to hand out what is held; on an error
        // it stops.
        if (!Fill()) {
            if (error_ != 0) return false;
        }
    }
}

bool LineReader::Fill() {
    char* const data = buffer_.get();
    // This must precede room, which counts only the space after end_.
    if (begin_ > 0) {
        std::memmove(data, data + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    const std::size_t room = capacity_ - end_;
    if (fd_ < 0) {
        const std::size_t size = std::min({room, chunk_, text_.size()});
        if (size > 0) std::memcpy(data + end_, text_.data(), size);
        text_.remove_prefix(size);
        end_ += size;
        atEnd_ = size == 0;
        return !atEnd_;
    }
    // AfterRead gets the running total of bytes read and is skipped after a failed read.
    if (observer_ != nullptr) observer_->BeforeRead();
    ssize_t got;
    do {
        got = ::read(fd_, data + end_, std::min(room, kReadSize));
    } while (got < 0 && errno == EINTR);
    // errno is kept and atEnd_ is set, so Next returns false from now on.
    if (got < 0) {
        error_ = errno;
        atEnd_ = true;
        return false;
    }
    end_ += static_cast<std::size_t>(got);
    bytesRead_ += static_cast<std::uint64_t>(got);
    atEnd_ = got == 0;
    if (observer_ != nullptr) observer_->AfterRead(bytesRead_);
    return !atEnd_;
}

}  // namespace varnock::cli
