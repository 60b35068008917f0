/*
 * Sets up the MF4 reader: it opens the input, checks the ID and header blocks, walks the data
 * group and channel group chains, and builds the cursors that read the CAN frames. Start() clears
 * all per-file state, and StartFile() and StartCopy() wrap it with a reader over a descriptor.
 * Setup() reads the ID block and the header's start time, then gives each data group block to
 * ReadGroups(), which walks its channel groups and hands their signal data links to
 * ResolveSignalData(). StartCursors() counts records where the file does not, sizes each cursor's
 * window, and builds and primes one cursor per data group with groups to read. Skipped() counts
 * the records of skipped groups only when it is asked.
 */
#include "logs/Mf4.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include <fmt/format.h>

#include "logs/Mf4Ahead.h"
#include "logs/Mf4Cursors.h"
#include "logs/Mf4Frames.h"
#include "logs/Mf4Inflate.h"
#include "platform/Platform.h"

namespace varnock::cli {

using namespace mf4;

namespace {

constexpr std::string_view kFinalized = "MDF     ";
constexpr std::string_view kUnfinalized = "UnFinMF ";
// The ID block's unfinalized flags.
constexpr std::uint16_t kLastDtOpen = 0x0004;
constexpr std::uint16_t kVlsdOffsetsOpen = 0x0040;
// The header's time flags.
constexpr std::uint8_t kLocalTime = 0x01;
// Record id (8), cycle count (8), flags and the fields up to 24, then the data and invalidation
// byte sizes (4 each): 32 bytes, read by ReadGroups() at offsets 0, 8, 16, 24 and 28.
constexpr std::size_t kCgFields = 32;  // record id to invalidation bytes
// Bounds of a cursor's window: 16 KiB and 256 KiB. kMaxWindow is also StartCopy()'s buffer and
// Count()'s window.
constexpr std::size_t kMinWindow = std::size_t{16} << 10;
constexpr std::size_t kMaxWindow = std::size_t{256} << 10;
constexpr std::int64_t kBillion = 1'000'000'000;

// Reads at `offset` and retries while a signal interrupts the read: the count, 0 at the end, or
// the platform's negative result on another error.
long ReadFd(int fd, std::uint64_t offset, char* into, std::size_t size) {
    std::ptrdiff_t got;
    do {
        got = platform::ReadAt(fd, into, size, offset);
    } while (got < 0 && errno == EINTR);
    return static_cast<long>(got);
}

// Writes all `size` bytes, looping over partial writes. False on an error or a write of no bytes,
// with errno as the write left it.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const std::ptrdiff_t done = platform::Write(fd, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

// A channel group of CAN frames.
struct Mf4Reader::Group {
    std::size_t dataGroup = 0;
    std::size_t slot = 0;  // among its data group's channel groups
    // Held by pointer so that the layout does not move when groups_ grows, since GroupSetup takes
    // layout.get().
    std::unique_ptr<FrameLayout> layout;
    // The slot, among the data group's channel groups, of the VLSD group that holds this group's
    // signal data; -1 when its signal data is in SD, DZ, DL or HL blocks or it has none.
    std::ptrdiff_t vlsdSlot = -1;
    // Used only when countsKnown_: an unfinalized file may leave them stale.
    std::uint64_t cycles = 0;  // as its block gives them
};

Mf4Reader::Mf4Reader()
    : inflater_(std::make_unique<Inflater>()),
      readAhead_(FramesAhead::Helps()),
      own_(std::make_unique<ReadyFrame>()),
      ahead_(std::make_unique<FramesAhead>()) {}

// The thread stops first: it reads through file_, whose reader may read copy_.
Mf4Reader::~Mf4Reader() {
    ahead_->Stop();
    CloseCopy();
}

void Mf4Reader::InflateAhead(bool ahead) { inflater_->InflateAhead(ahead); }

void Mf4Reader::CloseCopy() noexcept {
    if (copy_ >= 0) platform::Close(copy_);
    copy_ = -1;
}

void Mf4Reader::Start(File::ReadAt read, std::uint64_t size) {
    // The thread reading ahead uses the members cleared below, so it stops first.
    ahead_->Stop();
    begun_ = false;
    text_.Start({});
    // The cursors first: they point into the data groups and layouts.
    heap_.clear();
    current_ = kNoCursor;
    cursors_.clear();
    groups_.clear();
    dataGroups_.clear();
    counts_.clear();
    file_.Start(std::move(read), size);
    // Blocks inflated for the file before must not be served for this one.
    inflater_->Forget();
    trouble_.Clear();
    setUp_ = false;
    number_ = 0;
    skipped_.clear();
    skippedElse_ = 0;
}

// Any earlier temporary copy goes. `fd` stays the caller's.
void Mf4Reader::StartFile(int fd, std::uint64_t size) {
    CloseCopy();
    Start([fd](std::uint64_t offset, char* into,
               std::size_t n) { return ReadFd(fd, offset, into, n); },
          size);
}

bool Mf4Reader::StartCopy(std::string_view first, const ReadRaw& read) {
    CloseCopy();
    // An empty reader first, so nothing of the file before is read while copying and a failure
    // leaves a file of 0 bytes.
    Start([](std::uint64_t, char*, std::size_t) { return 0L; }, 0);
    copy_ = platform::OpenTemporary();
    // errno is taken as the argument before CloseCopy() can change it.
    const auto refuse = [this](int error) {
        trouble_.Fail(0, fmt::format("cannot copy the MF4 input to a temporary file to read it "
                                     "(MDF files are read at any offset): {}",
                                     std::strerror(error)));
        CloseCopy();
        return false;
    };
    if (copy_ < 0) return refuse(errno);
    std::uint64_t size = first.size();
    if (!WriteAll(copy_, first.data(), first.size())) return refuse(errno);
    const auto buffer = std::make_unique_for_overwrite<char[]>(kMaxWindow);
    for (;;) {
        const long got = read(buffer.get(), kMaxWindow);
        // A failed read is the caller's to report, so no problem is recorded.
        if (got < 0) {
            CloseCopy();
            return false;
        }
        if (got == 0) break;
        if (!WriteAll(copy_, buffer.get(), static_cast<std::size_t>(got))) return refuse(errno);
        size += static_cast<std::uint64_t>(got);
    }
    // Start() leaves copy_ open, so the new reader reads the copy until CloseCopy().
    const int fd = copy_;
    Start([fd](std::uint64_t offset, char* into,
               std::size_t n) { return ReadFd(fd, offset, into, n); },
          size);
    return true;
}

bool Mf4Reader::Setup() {
    unsigned char id[kIdBlockSize];
    if (file_.Size() < kIdBlockSize)
        return trouble_.Fail(file_.Size(), "the file ends inside its ID block (a truncated file?)");
    if (!file_.Read(0, id, sizeof id, trouble_, 0)) return false;
    const std::string_view signature(reinterpret_cast<const char*>(id), 8);
    if (signature != kFinalized && signature != kUnfinalized)
        return trouble_.Fail(0, "no MDF file: it starts with neither \"MDF\" nor \"UnFinMF\"");
    unsigned version = U16(id + 28);
    // An ID block without a binary version number gives it as text: "4.10" gives 4*100 + 1*10 =
    // 410, "3.3" gives 330. Only the first decimal digit counts.
    if (version == 0 && id[8] >= '0' && id[8] <= '9' && id[9] == '.')
        version =
            (id[8] - '0') * 100u + (id[10] >= '0' && id[10] <= '9' ? (id[10] - '0') * 10u : 0);
    if (version < 400) {
        // 330 prints as "3.30".
        return trouble_.Fail(8, fmt::format("an MDF file of version {}.{:02}, which varnock-cli "
                                            "does not read (it reads MDF 4)",
                                            version / 100, version % 100));
    }
    const bool unfinalized = signature == kUnfinalized;
    // The unfinalized flags are read only from an UnFinMF file; a finalized one has none open.
    const std::uint16_t flags = unfinalized ? U16(id + 60) : 0;
    countsKnown_ = !unfinalized;
    vlsdByOrder_ = (flags & kVlsdOffsetsOpen) != 0;

    Block header;
    if (!header.Read(file_, trouble_, 0, kIdBlockSize, "HD", 6, 16, "the header block (##HD)"))
        return false;
    // Nanoseconds since 1970, taken as UTC unless the flag below says local.
    start_ = U64(header.Data());
    if ((header.Data()[12] & kLocalTime) != 0) {
        // A wall-clock time in the local time zone, as BLF's start is.
        tzset();
        const std::int64_t epoch =
            blf::LocalWallToEpoch(static_cast<std::int64_t>(start_ / kBillion));
        // Whole seconds are converted and the nanoseconds kept: 3_600_250_000_000 gives 3600 local
        // seconds, converted, plus 250_000_000 ns. A negative result gives 0.
        start_ = epoch < 0 ? 0 : static_cast<std::uint64_t>(epoch) * kBillion + start_ % kBillion;
    }

    LoopGuard guard;
    Block block;
    std::uint64_t from = kIdBlockSize;
    // Header link 0 is the first data group, and each data group's link 0 is the next one. `from`,
    // the offset of the block that links here, goes to Block::Read.
    for (std::uint64_t link = header.Link(0); link != 0; link = block.Link(0)) {
        if (!guard.Step(link)) {
            trouble_.Fail(link,
                          "the chain of data group blocks (##DG) comes back to this block "
                          "(a link loop)");
            // Break, not return: the data groups already read are still read.
            break;
        }
        if (dataGroups_.size() == kMaxGroups) {
            trouble_.Fail(link, fmt::format("more than {} data groups", kMaxGroups));
            break;
        }
        if (!block.Read(file_, trouble_, from, link, "DG", 4, 1, "a data group block (##DG)"))
            break;
        const std::uint8_t idSize = block.Data()[0];
        if (idSize != 0 && idSize != 1 && idSize != 2 && idSize != 4 && idSize != 8) {
            trouble_.Fail(link, fmt::format("record ids of {} bytes (0, 1, 2, 4 or 8)", idSize));
            break;
        }
        auto group = std::make_unique<DataGroup>();
        group->offset = link;
        group->data = block.Link(2);
        group->idSize = idSize;
        dataGroups_.push_back(std::move(group));
        // counts_ runs parallel to dataGroups_; an entry stays empty until Count() fills it.
        counts_.emplace_back();
        const std::size_t groups = groups_.size();
        if (!ReadGroups(dataGroups_.size() - 1, link, block.Link(1))) {
            // A data group whose channel groups fail is dropped whole: its groups, its counts and
            // its skipped entries. With three data groups, after pop_back two remain, so entries
            // numbered 3 (from 1) go. The rest of the chain is not read.
            groups_.resize(groups);
            dataGroups_.pop_back();
            counts_.pop_back();
            std::erase_if(skipped_,
                          [this](const Mf4Skipped& s) { return s.dataGroup > dataGroups_.size(); });
            break;
        }
        from = link;
    }
    // Only when the writer flagged its last DT block as still open.
    openBlock_ = (flags & kLastDtOpen) != 0 ? OpenBlock() : 0;
    return StartCursors();
}

std::uint64_t Mf4Reader::OpenBlock() {
    // The last block of each chain of data: the one furthest into the file
    // is the one its writer was writing, if it is a DT or SD block.
    StreamSource source{&file_, &trouble_, inflater_.get(), 0, "DT", kMinWindow};
    std::uint64_t last = 0;
    for (const auto& dataGroup : dataGroups_)
        last = std::max(last, ByteStream::LastBlock(source, dataGroup->offset, dataGroup->data));
    source.kind = "SD";
    for (const Group& g : groups_) {
        const FrameLayout& layout = *g.layout;
        // Signal data kept in a VLSD channel group lies in the DT chain, which is already covered.
        if (layout.signalData && g.vlsdSlot < 0)
            last =
                std::max(last, ByteStream::LastBlock(source, layout.signalFrom, layout.signalLink));
    }
    // A last block that is neither DT nor SD records no problem; it only means no block runs to
    // the end.
    Trouble quiet;
    Block block;
    if (last == 0 || !block.Read(file_, quiet, 0, last, "DTSD", 0, 0, "", false)) return 0;
    return last;
}

bool Mf4Reader::ReadGroups(std::size_t index, std::uint64_t from, std::uint64_t first) {
    DataGroup& dataGroup = *dataGroups_[index];
    // ResolveSignalData() looks only at the groups this data group adds.
    const std::size_t firstGroup = groups_.size();
    LoopGuard guard;
    Block block;
    std::string name, skip;
    for (std::uint64_t link = first; link != 0; from = link, link = block.Link(0)) {
        if (!guard.Step(link)) {
            return trouble_.Fail(link,
                                 "the chain of channel group blocks (##CG) comes back to "
                                 "this block (a link loop)");
        }
        if (dataGroup.groups.size() == kMaxGroups)
            return trouble_.Fail(link, fmt::format("more than {} channel groups", kMaxGroups));
        if (!block.Read(file_, trouble_, from, link, "CG", 6, kCgFields,
                        "a channel group block (##CG)"))
            return false;
        const unsigned char* d = block.Data();
        const std::uint64_t recordId = U64(d);
        const std::uint64_t cycles = U64(d + 8);
        const bool vlsd = (U16(d + 16) & 1) != 0;
        // Summed in 64 bits so two 32-bit sizes cannot wrap: 0xFFFFFFFF + 1 is caught below.
        const std::uint64_t size = std::uint64_t{U32(d + 24)} + U32(d + 28);
        if (size > 0xFFFFFFFFu)
            return trouble_.Fail(link, fmt::format("records of {} bytes", size));
        // With no record id such records take no bytes of the stream.
        if (dataGroup.idSize == 0 && size == 0 && !vlsd) {
            return trouble_.Fail(link,
                                 "a channel group of records of no bytes in a data group "
                                 "without record ids");
        }
        // Every channel group is recorded, VLSD ones with size 0, so slots follow the file's order
        // and Mf4Skipped::group indexes them.
        dataGroup.groups.push_back(
            {recordId, link, vlsd ? 0 : static_cast<std::uint32_t>(size), vlsd});
        if (vlsd) continue;
        const std::size_t slot = dataGroup.groups.size() - 1;
        if (!ReadText(file_, trouble_, link, block.Link(2), name)) return false;
        auto layout = std::make_unique<FrameLayout>();
        // Only the data bytes, without the invalidation bytes, go to the layout. A non-empty
        // `skip` marks a group that holds no CAN frames.
        if (!ReadLayout(file_, trouble_, block, U32(d + 24), *layout, skip)) return false;
        if (skip.empty() && size > kMaxTake)
            skip = fmt::format("records of {} bytes, more than varnock-cli reads", size);
        if (!skip.empty()) {
            // Its record count is the block's only in a finalized file; otherwise Skipped() counts
            // it.
            Skip(index, slot, recordId, name, skip, cycles, countsKnown_);
            continue;
        }
        groups_.push_back({index, slot, std::move(layout), -1, cycles});
    }
    // Checked after the walk, once the count of channel groups is known.
    if (dataGroup.idSize == 0 && dataGroup.groups.size() > 1) {
        return trouble_.Fail(dataGroup.offset,
                             fmt::format("a data group without record ids that holds {} channel "
                                         "groups",
                                         dataGroup.groups.size()));
    }
    return dataGroup.Index(trouble_) && ResolveSignalData(dataGroup, firstGroup);
}

bool Mf4Reader::ResolveSignalData(DataGroup& dataGroup, std::size_t first) {
    Block block;
    for (std::size_t i = first; i < groups_.size(); ++i) {
        const FrameLayout& layout = *groups_[i].layout;
        if (!layout.signalData) continue;
        if (layout.signalLink == 0) {
            return trouble_.Fail(layout.signalFrom,
                                 "the data bytes' channel links to no signal data");
        }
        // A SD, DZ, DL or HL block is read later as a stream; only a channel group needs
        // resolving.
        if (!block.Read(file_, trouble_, layout.signalFrom, layout.signalLink, "CGSDDZDLHL", 0, 0,
                        "signal data (##SD, ##DZ, ##DL, ##HL, or a VLSD ##CG)", false))
            return false;
        if (block.Id() != "CG") continue;
        const auto& groups = dataGroup.groups;
        const auto vlsd = std::find_if(groups.begin(), groups.end(), [&](const RecordGroup& g) {
            return g.offset == layout.signalLink && g.vlsd;
        });
        if (vlsd == groups.end()) {
            return trouble_.Fail(layout.signalFrom,
                                 fmt::format("the data bytes' channel links to the channel group "
                                             "at offset {}, no VLSD group of its data group",
                                             layout.signalLink));
        }
        // The VLSD group must be in the same data group, since its records share that data group's
        // stream.
        groups_[i].vlsdSlot = vlsd - groups.begin();
    }
    return true;
}

void Mf4Reader::Count(std::size_t index, bool quiet) {
    DataGroup& dataGroup = *dataGroups_[index];
    std::vector<std::uint64_t>& counts = counts_[index];
    // Filled before the walk, so a non-empty entry marks the data group as counted even when the
    // walk fails at once, leaving the counts read so far.
    counts.assign(dataGroup.groups.size(), 0);
    Trouble own;
    const StreamSource source{
        &file_, quiet ? &own : &trouble_, inflater_.get(), openBlock_, "DT", kMaxWindow};
    RecordWalker walker;
    walker.Start(source, dataGroup);
    // Nothing is taken: the walk only adds each record to its slot's count.
    const std::vector<std::uint8_t> take(dataGroup.groups.size(), 0);
    Record record;
    while (walker.Next(record, take, counts.data())) {
    }
}

bool Mf4Reader::StartCursors() {
    // Groups whose records the file does not count are counted by reading
    // them, when their data group has more than two: each cursor reads its
    // data group to its last record, a group without records to the end, and
    // counting first costs one reading of the data group where two or more
    // such groups would cost more. (A logger's file keeps a group for each
    // kind of frame, or for each kind and bus, many of them empty.)
    std::vector<std::size_t> perDataGroup(dataGroups_.size(), 0);
    for (const Group& g : groups_) ++perDataGroup[g.dataGroup];
    for (std::size_t i = 0; i < dataGroups_.size(); ++i) {
        // Counting before reading pays off only with three or more groups to read, as the comment
        // above explains.
        if (!countsKnown_ && perDataGroup[i] > 2) Count(i, false);
    }
    std::vector<const Group*> reading;
    std::vector<std::size_t> readPerDataGroup(dataGroups_.size(), 0);
    for (const Group& g : groups_) {
        const bool counted = countsKnown_ || !counts_[g.dataGroup].empty();
        // A group known to hold no records gets no cursor: 0 cycles in a finalized file, or a
        // count of 0.
        if (counted && (countsKnown_ ? g.cycles : counts_[g.dataGroup][g.slot]) == 0) continue;
        reading.push_back(&g);
        ++readPerDataGroup[g.dataGroup];
    }
    if (reading.size() > kMaxCursors) {
        // dataGroups_ is not empty here, since at least one group is read.
        return trouble_.Fail(dataGroups_.front()->offset,
                             fmt::format("{} channel groups of CAN frames, more than the {} "
                                         "varnock-cli reads side by side",
                                         reading.size(), kMaxCursors));
    }
    const auto dataGroupsRead = static_cast<std::size_t>(std::count_if(
        readPerDataGroup.begin(), readPerDataGroup.end(), [](std::size_t n) { return n > 0; }));
    // 8 MiB shared among the data groups read, kept within 16 KiB and 256 KiB: four data groups
    // give 2 MiB, clamped to 256 KiB; 1024 give 8 KiB, raised to 16 KiB.
    window_ =
        std::clamp(kWindows / std::max<std::size_t>(dataGroupsRead, 1), kMinWindow, kMaxWindow);
    for (std::size_t d = 0; d < dataGroups_.size(); ++d) {
        if (readPerDataGroup[d] == 0) continue;
        const StreamSource source{&file_, &trouble_, inflater_.get(), openBlock_, "DT", window_};
        std::vector<std::unique_ptr<GroupReading>> readings;
        for (const Group* g : reading) {
            if (g->dataGroup != d) continue;
            const bool counted = countsKnown_ || !counts_[d].empty();
            const GroupSetup setup{source,
                                   dataGroups_[d].get(),
                                   g->slot,
                                   g->layout.get(),
                                   static_cast<std::uint64_t>(g - groups_.data()),
                                   g->vlsdSlot,
                                   vlsdByOrder_,
                                   countsKnown_ ? g->cycles
                                   : counted    ? counts_[d][g->slot]
                                                : 0,
                                   counted};
            readings.push_back(std::make_unique<GroupReading>(setup, quick_));
        }
        cursors_.push_back(
            std::make_unique<DataGroupCursor>(source, *dataGroups_[d], std::move(readings)));
    }
    // n is fixed before the loop: only the cursors built above are primed here.
    for (std::size_t i = 0, n = cursors_.size(); i < n; ++i) Prime(i);
    return true;
}

void Mf4Reader::Skip(std::size_t dataGroup, std::size_t slot, std::uint64_t recordId,
                     std::string name, std::string why, std::uint64_t records, bool counted) {
    // Only the first kSkippedGroups (64) are kept; the others are only counted.
    if (skipped_.size() == kSkippedGroups) {
        ++skippedElse_;
        return;
    }
    skipped_.push_back(
        {dataGroup + 1, slot, recordId, std::move(name), std::move(why), records, counted});
}

// Each data group is counted once for all its skipped groups, and quietly, so Problem() keeps the
// reading's own problem.
std::span<const Mf4Skipped> Mf4Reader::Skipped() {
    for (Mf4Skipped& s : skipped_) {
        if (s.counted) continue;
        const std::size_t index = s.dataGroup - 1;
        if (counts_[index].empty()) Count(index, true);
        s.records = counts_[index][s.group];
        s.counted = true;
    }
    return skipped_;
}

}  // namespace varnock::cli
