#pragma once

// Vector's binary logging format (BLF) read as a stream of CAN frames, each
// handed out as a line of candump's log format with the frame filled in (see
// BlfObjects.h for the layouts, BlfFrameText.h for the line).
//
// The file's header and log containers are read by blf::Containers
// (BlfContainers.h), which keeps memory bounded whatever the file's size or
// the sizes its fields give; this reader goes through the objects in the
// containers' data. An object it does not keep is skipped by its size,
// across as many containers as it spans, without being held.
//
// Objects are numbered from 1 in the order they come, every object but the
// log containers themselves. Those that are no CAN frame are skipped and
// counted by type (Skipped()). A log container that cannot be read is passed
// over whole (Damage()), and reading goes on with the first object found in
// the data after it: the object that ran on into the damaged container is
// lost with those in it, and the numbers go on from the last object read. A
// file that is cut short, or damaged otherwise, ends the frames where the
// damage starts, and Problem() says where and what.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "logs/BlfContainers.h"
#include "logs/BlfFrameText.h"
#include "logs/LogLine.h"

namespace varnock::cli {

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
    using ReadRaw = blf::Containers::ReadRaw;

    // The most bytes of one log container's data held at once.
    static constexpr std::size_t kMaxContainerData = blf::Containers::kMaxData;
    // The most of the input's first bytes that Start() takes.
    static constexpr std::size_t kInputSize = blf::Containers::kInputSize;
    // The most types whose skipped objects are told apart; those of others
    // are only counted (SkippedElse()).
    static constexpr std::size_t kSkippedTypes = 16;

    // Starts an input whose first bytes, already read and starting with the
    // signature "LOGG", are `first` (at most kInputSize; copied), the rest to
    // come from `read`.
    void Start(std::string_view first, ReadRaw read);

    // The next frame; false at the end of the input, after a failed read,
    // when a problem ends it (see Problem()) or after a damaged container
    // (see Damage()).
    bool Next(BlfFrame& frame);

    // When Next() gave false for a log container it passed over, why, as
    // "offset N: reason": Next() then goes on after it. Empty otherwise.
    std::string_view Damage() const noexcept { return containers_.Damage(); }

    // How many objects were come to so far: the number of the last.
    std::uint64_t Objects() const noexcept { return number_; }

    // Whether Next() writes each frame's line (BlfFrame::text, on by
    // default); without it the text is empty and the frame alone is filled,
    // for readers of the frames that do not write the lines out.
    void WriteLines(bool lines) noexcept { lines_ = lines; }

    // Whether the next compressed log container is inflated on a second
    // thread while the frames of this one are read (BlfInflate.h): on by
    // default where that helps; off, each is inflated when it is come to.
    void InflateAhead(bool ahead) { containers_.InflateAhead(ahead); }
    // Whether this build can (it has libdeflate), and how many containers
    // of the input were inflated ahead.
    static bool CanInflateAhead() noexcept { return blf::Containers::CanInflateAhead(); }
    std::uint64_t InflatedAhead() const noexcept { return containers_.InflatedAhead(); }

    // Where and why the input could not be read to its end, as
    // "offset N: reason"; empty if it could.
    std::string_view Problem() const noexcept { return containers_.Problem(); }

    std::span<const BlfSkipped> Skipped() const noexcept {
        return {skipped_.data(), skippedTypes_};
    }
    std::uint64_t SkippedElse() const noexcept { return skippedElse_; }

private:
    // Reads the file header; false when it could not be.
    bool ReadHeader();
    // Puts the data of the next log container after the unread bytes of the
    // data before, numbering the objects found between containers; false
    // when there is none (the end, a failed read or a problem) or it was
    // damaged.
    bool LoadContainer();
    // After a damaged container, passes over the data up to the first
    // object: a signature followed by a header of a version known here and
    // a size that holds it. False when none is held yet.
    bool FindObject();
    bool FramesEnd();  // Next() when the data has ended or a problem is known
    void Skip(std::uint32_t type, BlfSkipped::Why why);
    // Sets the problem in the container read last.
    bool Fail(std::string_view reason);
    // Whether Next() ends on a problem, a failed read or a damaged container.
    bool Ended() const noexcept {
        return !containers_.Problem().empty() || containers_.ReadFailed() ||
               !containers_.Damage().empty();
    }

    blf::Containers containers_;
    std::uint64_t skip_ = 0;  // bytes of an object being skipped that are still to come
    bool headerRead_ = false;
    bool resync_ = false;       // after a damaged container, no object found yet
    std::uint64_t number_ = 0;  // of the last object
    bool lines_ = true;         // see WriteLines()

    blf::FrameText text_;
    std::array<BlfSkipped, kSkippedTypes> skipped_{};
    std::size_t skippedTypes_ = 0;
    std::uint64_t skippedElse_ = 0;
};

}  // namespace varnock::cli
