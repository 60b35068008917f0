#pragma once

// Vector's binary logging format (BLF) read as a stream of CAN frames, each
// handed out as a line of candump's log format with the frame filled in (see
// BlfObjects.h for the layouts and the line).
//
// The file is read front to back through a buffer of its own, from a file or
// a pipe alike, one log container at a time: a container's data, stored or
// zlib-compressed, is held whole (at most kMaxContainerData bytes, the size
// its header gives; python-can and Vector's tools write 128 KiB) with the
// unread start of an object that continues from the container before. An
// object this reader does not keep is skipped by its size, across as many
// containers as it spans, without being held. The next container, when its
// compressed bytes are already read, is inflated meanwhile on a second thread
// (InflateAhead()), into a buffer of its own: with the one given back for
// the next, two more of at most kMaxContainerData. So memory stays bounded
// whatever the file's size or the sizes its fields give.
//
// Objects are numbered from 1 in the order they come, every object but the
// log containers themselves. Those that are no CAN frame are skipped and
// counted by type (Skipped()). A file that is cut short or damaged ends the
// frames where the damage starts, and Problem() says where and what.

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "logs/BlfObjects.h"
#include "logs/LogLine.h"

namespace varnock::cli {

namespace blf {
class InflateAhead;
}

struct BlfFrame {
    std::uint64_t number = 0;  // the object's number in the file, from 1
    std::string_view text;     // the frame in candump's log format, without a line ending
    LogLine line;              // kind Frame; its views point into the reader
};

// Objects of one type, and why, that were not read as frames.
struct BlfSkipped {
    enum class Why : std::uint8_t {
        NotAFrame,         // a type that holds no CAN frame
        OutsideContainer,  // an object outside the log containers
        UnknownHeader,     // an object header of a version this reader does not know
    };
    std::uint32_t type = 0;
    Why why = Why::NotAFrame;
    std::uint64_t count = 0;
    std::uint64_t first = 0;  // the number of the first of them
};

class BlfReader {
public:
    // Reads the input's bytes into `into` (at most `room`): the count, 0 at
    // the end, -1 after a failed read (which the caller keeps and reports).
    using ReadRaw = std::function<long(char* into, std::size_t room)>;

    // The most bytes of one log container's data held at once.
    static constexpr std::size_t kMaxContainerData = std::size_t{16} << 20;
    // The most of the input's first bytes that Start() takes.
    static constexpr std::size_t kInputSize = std::size_t{256} << 10;
    // The most types whose skipped objects are told apart; those of others
    // are only counted (SkippedElse()).
    static constexpr std::size_t kSkippedTypes = 16;

    BlfReader();
    ~BlfReader();
    BlfReader(const BlfReader&) = delete;
    BlfReader& operator=(const BlfReader&) = delete;

    // Starts an input whose first bytes, already read and starting with the
    // signature "LOGG", are `first` (at most kInputSize; copied), the rest to
    // come from `read`.
    void Start(std::string_view first, ReadRaw read);

    // The next frame; false at the end of the input, after a failed read or
    // when a problem ends it (see Problem()).
    bool Next(BlfFrame& frame);

    // Whether Next() writes each frame's line (BlfFrame::text, on by
    // default); without it the text is empty and the frame alone is filled,
    // for readers of the frames that do not write the lines out.
    void WriteLines(bool lines) noexcept { lines_ = lines; }

    // Whether the next compressed log container is inflated on a second
    // thread while the frames of this one are read (BlfInflate.h): on by
    // default where that helps; off, each is inflated when it is come to.
    void InflateAhead(bool ahead);
    // Whether this build can (it has libdeflate), and how many containers
    // of the input were inflated ahead.
    static bool CanInflateAhead() noexcept;
    std::uint64_t InflatedAhead() const noexcept { return inflatedAhead_; }

    // Where and why the input could not be read to its end, as
    // "offset N: reason"; empty if it could.
    std::string_view Problem() const noexcept { return problem_; }

    std::span<const BlfSkipped> Skipped() const noexcept {
        return {skipped_.data(), skippedTypes_};
    }
    std::uint64_t SkippedElse() const noexcept { return skippedElse_; }

private:
    // Reads the file header; false when it could not be.
    bool ReadHeader();
    // Puts the data of the next log container after the unread bytes of the
    // data before; false when there is none (the end, a failed read or a problem).
    bool LoadContainer();
    bool LoadData(std::uint16_t method, std::uint64_t size, std::uint32_t unpacked);
    // Inflates `size` bytes of zlib data into `into`, at most `room` bytes
    // out: the count. `cut`: the data ends early (the file does). Sets the
    // problem when the data does not inflate whole.
    std::size_t Inflate(std::size_t size, char* into, std::size_t room, bool cut);
    // Starts inflating the container that follows, when it is held whole.
    void StartAhead();
    // Puts the container here, `size` bytes inflating to at most `unpacked`,
    // after the unread bytes when it was inflated ahead; false if it was not.
    bool TakeAhead(std::size_t size, std::uint32_t unpacked);
    bool FramesEnd();  // Next() when the data has ended or a problem is known
    void Skip(std::uint32_t type, BlfSkipped::Why why);
    bool Fail(std::uint64_t offset, std::string_view reason);

    // The file's bytes: `in_` holds those from fileOffset_ on.
    bool Have(std::size_t size);  // false when fewer are left
    void Drop(std::size_t size) noexcept;
    std::size_t ReadInto(char* into, std::size_t size);  // the count read
    bool SkipBytes(std::uint64_t size);
    std::size_t Held() const noexcept { return inEnd_ - inBegin_; }
    const unsigned char* In() const noexcept {
        return reinterpret_cast<const unsigned char*>(in_.get() + inBegin_);
    }

    void GrowWindow(std::size_t size);

    ReadRaw read_;
    std::unique_ptr<char[]> in_;
    std::size_t inBegin_ = 0;
    std::size_t inEnd_ = 0;
    std::uint64_t fileOffset_ = 0;  // of in_[inBegin_]
    bool atEnd_ = false;
    bool failed_ = false;

    // The data of the log containers read, from `pos_` to `end_` not yet read.
    std::unique_ptr<char[]> window_;
    std::size_t windowSize_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::uint64_t skip_ = 0;  // bytes of an object being skipped that are still to come
    bool dataEnd_ = false;    // no container follows
    bool headerRead_ = false;
    std::uint64_t containerOffset_ = 0;  // of the last container read
    std::uint64_t number_ = 0;           // of the last object
    bool lines_ = true;                  // see WriteLines()

    std::unique_ptr<unsigned char[]> packed_;  // a container's compressed data
    std::size_t packedSize_ = 0;
    z_stream zlib_{};
    bool zlibReady_ = false;
    void* deflate_ = nullptr;                   // libdeflate's decompressor, where the build has it
    std::unique_ptr<blf::InflateAhead> ahead_;  // see InflateAhead()
    std::uint64_t inflatedAhead_ = 0;

    blf::FrameText text_;
    std::string problem_;
    std::array<BlfSkipped, kSkippedTypes> skipped_{};
    std::size_t skippedTypes_ = 0;
    std::uint64_t skippedElse_ = 0;
};

}  // namespace varnock::cli
