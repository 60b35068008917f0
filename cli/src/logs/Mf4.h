#pragma once

// ASAM MDF 4 bus logs (.MF4, the files fleet data loggers write) read as a
// stream of CAN frames in time order, each handed out as a line of
// candump's log format with the frame filled in, as the BLF reader hands
// out its frames (BlfObjects.h writes the line).
//
// The file is read at any offset (MDF links its blocks by their offsets):
// its channel groups of CAN frames are found from the data groups
// (Mf4Groups.h says where each field is), and each is read through a cursor
// of its own (Mf4Cursors.h), the cursors' frames merged by time: a data group
// may keep its groups' records interleaved out of time order, and a file may
// keep each group in a data group of its own. Frames of one time keep the
// order of their groups in the file. Frames are numbered from 1 in the order
// they are handed out.
//
// Each frame's time is the header's start time plus its master channel's
// value, written with the decimals the master channel holds (six for a
// microsecond count, nine for nanoseconds or a floating-point time). A start
// given as local time is read in the local time zone; a UTC start is UTC
// whatever time zone the header names.
//
// Where the machine has a second core, the frames are read there (the walk
// of the records, their decoding and the merge) while the caller takes the
// ones before (Mf4Ahead.h); the frames, numbers and problems are the same.
//
// Memory stays bounded whatever the file's size: each cursor holds a window
// of a DT block or one inflated DZ block (at most kMaxInflated bytes, the
// cursors of one data group sharing the last few), and no size or count the
// file gives is allocated before it is checked. A file that was not
// finalized (UnFinMF) is read as its writer left it: the last DT block runs
// to the end of the file, and the records of a data group are counted by
// reading them. Channel groups that hold no CAN frames (LIN, signals, ...)
// are skipped and counted (Skipped()). Damage ends a cursor where it starts,
// the frames the others read still handed out, and Problem() says where and
// what.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logs/BlfFrameText.h"
#include "logs/BlfObjects.h"
#include "logs/LogLine.h"
#include "logs/Mf4Blocks.h"

namespace varnock::cli {

namespace mf4 {
struct DataGroup;
struct FrameLayout;
class DataGroupCursor;
class FramesAhead;
class Inflater;
struct ReadyFrame;
}  // namespace mf4

struct Mf4Frame {
    std::uint64_t number = 0;  // the frame's place in the file's time order, from 1
    std::string_view text;     // the frame in candump's log format, without a line ending
    LogLine line;              // kind Frame; its views point into the reader
};

// A channel group whose records are no CAN frames, and why.
struct Mf4Skipped {
    std::size_t dataGroup = 0;  // from 1, in the file's order
    std::size_t group = 0;      // its place among the data group's channel groups, from 0
    std::uint64_t recordId = 0;
    std::string name;  // its acquisition name; may be empty
    std::string why;
    std::uint64_t records = 0;
    bool counted = false;  // `records` is known
};

class Mf4Reader {
public:
    // Reads the input's bytes into `into` (at most `room`): the count, 0 at
    // the end, -1 after a failed read (which the caller keeps and reports).
    using ReadRaw = std::function<long(char* into, std::size_t room)>;

    // The most channel groups of CAN frames read side by side, and the most
    // data and channel groups looked at.
    static constexpr std::size_t kMaxCursors = 1024;
    static constexpr std::size_t kMaxGroups = 65536;
    // The most bytes of DT blocks the cursors hold, all together.
    static constexpr std::size_t kWindows = std::size_t{8} << 20;
    static constexpr std::size_t kSkippedGroups = 64;

    Mf4Reader();
    ~Mf4Reader();
    Mf4Reader(const Mf4Reader&) = delete;
    Mf4Reader& operator=(const Mf4Reader&) = delete;

    // Starts the file read by `read` at any offset, `size` bytes.
    void Start(mf4::File::ReadAt read, std::uint64_t size);
    // Starts the regular file `fd` (not closed here) of `size` bytes.
    void StartFile(int fd, std::uint64_t size);
    // Starts an input that cannot be read at any offset (a pipe): its first
    // bytes `first` and the rest from `read` are copied to a temporary file,
    // which goes when the reader starts another or ends. False when a read
    // failed (the caller reports it) or the copy could not be made (Problem()).
    bool StartCopy(std::string_view first, const ReadRaw& read);

    // The next frame; false at the end of the frames or when a problem ends
    // them (see Problem()).
    bool Next(Mf4Frame& frame);

    // Whether Next() writes each frame's line (on by default).
    void WriteLines(bool lines) noexcept { lines_ = lines; }
    // Whether the next DZ block of a stream is inflated on a second thread
    // while the one before is read (Mf4Inflate.h): on by default where that
    // helps.
    void InflateAhead(bool ahead);
    // Whether the frames are read on a second thread while the caller takes
    // the ones before (Mf4Ahead.h): on by default where that helps. Set
    // before the first Next() of a file.
    void ReadAhead(bool ahead) noexcept { readAhead_ = ahead; }
    // Whether the fields of a frame that can be are read at once (QuickField
    // in Mf4Groups.h): on by default. Off, each is read the general way, for
    // the tests that check that both read the same. Set before the first
    // Next() of a file.
    void ReadQuickly(bool quick) noexcept { quick_ = quick; }

    // Where and why the file could not be read to its end, as "offset N:
    // reason"; empty if it could.
    std::string_view Problem() const noexcept { return trouble_.Text(); }

    // The channel groups skipped, their records counted (which reads the
    // data groups whose records were not counted yet).
    std::span<const Mf4Skipped> Skipped();
    std::uint64_t SkippedElse() const noexcept { return skippedElse_; }

private:
    struct Group;  // a channel group of CAN frames

    bool Setup();
    // The next frames in time order into `out` (FramesAhead::Produce), on
    // the thread that reads ahead when there is one; false at the end.
    bool Produce(mf4::ReadyFrame* out, std::size_t room, std::size_t& made);
    bool ReadGroups(std::size_t index, std::uint64_t from, std::uint64_t link);
    bool ResolveSignalData(mf4::DataGroup& dataGroup, std::size_t first);
    // The block written last in a file not finalized, which runs to its end.
    std::uint64_t OpenBlock();
    // Counts the records of each channel group of data group `index`;
    // `quiet`: a problem met is not told.
    void Count(std::size_t index, bool quiet);
    bool StartCursors();
    // Whether cursor a's frame comes after cursor b's.
    bool Later(std::size_t a, std::size_t b) const noexcept;
    // Reads cursor `cursor`'s first frame, and takes over the cursors it spawns.
    void Prime(std::size_t cursor);
    void Adopt(std::size_t cursor);
    void Skip(std::size_t dataGroup, std::size_t slot, std::uint64_t recordId, std::string name,
              std::string why, std::uint64_t records, bool counted);
    void CloseCopy() noexcept;

    mf4::File file_;
    mf4::Trouble trouble_;
    std::unique_ptr<mf4::Inflater> inflater_;
    bool setUp_ = false;
    bool lines_ = true;
    bool readAhead_;
    bool quick_ = true;
    bool begun_ = false;           // the first Next() of the file came
    bool countsKnown_ = false;     // the cycle counts were written (a finalized file)
    std::uint64_t openBlock_ = 0;  // see mf4::StreamSource
    bool vlsdByOrder_ = false;
    std::uint64_t start_ = 0;  // the start time, in ns since 1970
    std::vector<std::unique_ptr<mf4::DataGroup>> dataGroups_;
    std::vector<std::vector<std::uint64_t>> counts_;  // by data group, when counted
    std::vector<Group> groups_;
    std::vector<std::unique_ptr<mf4::DataGroupCursor>> cursors_;
    std::size_t window_ = 0;  // the bytes of a DT block each cursor reads at once
    static constexpr std::size_t kNoCursor = ~std::size_t{0};
    std::size_t current_ = kNoCursor;  // the cursor of the next frame, out of the heap
    std::vector<std::size_t> heap_;    // the other cursors with a frame, the earliest first
    std::uint64_t number_ = 0;
    blf::FrameText text_;
    std::vector<Mf4Skipped> skipped_;
    std::uint64_t skippedElse_ = 0;
    int copy_ = -1;                         // the temporary file of StartCopy()
    std::unique_ptr<mf4::ReadyFrame> own_;  // the frame read without a second thread
    // Last, so that its thread ends before the members it reads go.
    std::unique_ptr<mf4::FramesAhead> ahead_;
};

}  // namespace varnock::cli
