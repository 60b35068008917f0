#pragma once

// Lines of an input read through one large reused buffer. gzip-compressed
// input is inflated on the way (Gzip.h), and what it holds told apart as a
// file's bytes are; a Vector BLF binary log, plain or gzip-compressed, is
// handed to its own reader (Blf()); an input whose first bytes show another
// encoding than text is not read (Encoding.h).
//
// Each line comes with its own ending ("\n", "\r\n", or none at the end of
// the input). A line that does not fit in the buffer comes in pieces, each
// marked `overlong`, so memory stays bounded whatever the input holds.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "logs/Gzip.h"

namespace varnock::cli {

class BlfReader;
class Mf4Reader;

struct InputLine {
    std::string_view body;    // the line without its ending
    std::string_view ending;  // "\n", "\r\n" or "" (the last line without one)
    bool overlong = false;    // a piece of a line longer than the buffer
    bool complete = true;  // ends its line: false for all pieces of an overlong line but the last
};

// Told around every read, e.g. to hand out pending output before a read
// that may wait, or to show progress.
class ReadObserver {
public:
    virtual void BeforeRead() = 0;
    virtual void AfterRead(std::uint64_t bytesSoFar) = 0;

protected:
    ~ReadObserver() = default;
};

class LineReader {
public:
    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;
    // The most one read asks for: what was read is still in the processor's
    // cache when its lines are recognised.
    static constexpr std::size_t kReadSize = std::size_t{256} << 10;

    explicit LineReader(std::size_t capacity = kDefaultCapacity);
    ~LineReader();

    std::size_t Capacity() const noexcept { return capacity_; }

    // Starts reading the file descriptor `fd` (not closed here).
    void Start(int fd, ReadObserver* observer = nullptr) noexcept;
    // Starts reading `text`, handed out at most `chunk` bytes per read.
    void StartText(std::string_view text, std::size_t chunk) noexcept;

    // The next line or piece of an overlong line; false at the end of the
    // input or when a read failed (see Error()). The views stay valid until
    // the next call.
    bool Next(InputLine& line) {
        while (lineFeeds_ == 0) {
            if (scanned_ >= end_) return NextAfterScan(line);
            Scan();
        }
        HandOutLine(line);
        return true;
    }

    // Every whole line held and not handed out yet, with its ending, in one
    // text; false, with nothing handed out, when no whole line is held (then
    // Next() reads on) or the next one ends an overlong line. The text stays
    // valid until the next call.
    bool NextLines(std::string_view& lines) noexcept;
    // How many line feeds a part of the text NextLines() last handed out holds.
    std::uint64_t LineFeedsIn(std::string_view part) const noexcept;

    // The reader of a BLF input, which Next() found and handed its first
    // bytes to (it gives no lines then): the input's frames are read from
    // it. Null for any other input.
    BlfReader* Blf() const noexcept { return blf_ ? blfReader_.get() : nullptr; }
    // The same for an MDF input (Mf4.h), read at any offset: a regular file
    // as it is, another input (a pipe) once copied to a temporary file.
    Mf4Reader* Mf4() const noexcept { return mf4_ ? mf4Reader_.get() : nullptr; }

    // The errno of a failed read, 0 if none.
    int Error() const noexcept { return error_; }
    // Why the input was not read (an encoding that is no text) or not read to
    // its end (gzip or BLF data that is corrupt or cut short); empty if none.
    std::string_view Problem() const noexcept;
    // Whether that is gzip data that could not be inflated to its end.
    bool InflateProblem() const noexcept { return gzip_ && !inflater_->Problem().empty(); }

private:
    bool NextAfterScan(InputLine& line);  // Next() when no line feed is known
    // Hands out the line up to the first line feed in `lineFeeds_`.
    void HandOutLine(InputLine& line) noexcept {
        const std::size_t at = scanBase_ + static_cast<std::size_t>(std::countr_zero(lineFeeds_));
        lineFeeds_ &= lineFeeds_ - 1;
        const char* const first = buffer_.get() + begin_;
        const std::size_t size = at - begin_;
        const bool crlf = size > 0 && first[size - 1] == '\r';
        line.body = std::string_view(first, crlf ? size - 1 : size);
        line.ending = std::string_view(first + size - (crlf ? 1 : 0), crlf ? 2 : 1);
        line.overlong = inOverlong_;
        line.complete = true;
        inOverlong_ = false;
        begin_ = at + 1;
    }
    bool Fill();  // reads more after the held bytes; false at the end
    // Reads the input's own bytes (compressed or not) into `into`: the count,
    // 0 at the end, -1 after a failed read (in error_).
    long ReadRaw(char* into, std::size_t room);
    // Tells the input's encoding from its first bytes, just read at `first`:
    // gzip is inflated from then on, and an encoding that is no text ends it.
    long Sniff(char* first, long got, std::size_t room);
    // Finds the line feeds in up to kScanned more held bytes. The bytes past
    // the held ones are read too (stale or zero, never past the buffer's
    // room) and their bits dropped.
    void Scan() noexcept {
        scanBase_ = scanned_;
        const std::size_t count = std::min(kScanned, end_ - scanned_);
        lineFeeds_ = LineFeedsAt(buffer_.get() + scanBase_);
        if (count < kScanned) lineFeeds_ &= (std::uint64_t{1} << count) - 1;
        scanned_ += count;
    }
    // One bit for each line feed among the kScanned bytes at `p`, the first byte's the lowest.
    static std::uint64_t LineFeedsAt(const char* p) noexcept;

    // Line feeds are looked for kScanned bytes at a time; the buffer has that
    // much more room, so that the last bytes held are read that way too.
    static constexpr std::size_t kScanned = 64;
    // The kScanned bytes after the held ones are set after each read, so that
    // no byte Scan() reads is one never written (the buffer's pages are not
    // all touched at the start either, which keeps the memory used small).
    void ClearAfterHeld() noexcept { std::memset(buffer_.get() + end_, 0, kScanned); }

    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t begin_ = 0;  // the held bytes not handed out yet
    std::size_t end_ = 0;
    std::size_t scanned_ = 0;      // the held bytes before this were looked at
    std::size_t scanBase_ = 0;     // the offset of bit 0 of `lineFeeds_`
    std::uint64_t lineFeeds_ = 0;  // the line feeds found and not yet handed out
    bool atEnd_ = false;
    bool inOverlong_ = false;  // the last thing handed out was a piece of an unfinished line
    int error_ = 0;
    std::uint64_t bytesRead_ = 0;

    bool sniffed_ = false;
    bool gzip_ = false;
    std::string_view problem_;
    std::unique_ptr<GzipInflater> inflater_;  // made for the first gzip input
    bool blf_ = false;
    std::unique_ptr<BlfReader> blfReader_;  // made for the first BLF input
    void StartMf4(std::string_view first);  // in Mf4Input.cpp
    bool mf4_ = false;
    std::unique_ptr<Mf4Reader> mf4Reader_;  // made for the first MDF input

    int fd_ = -1;
    ReadObserver* observer_ = nullptr;
    std::string_view text_;  // for StartText
    std::size_t chunk_ = 0;
};

}  // namespace varnock::cli
