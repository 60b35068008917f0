#pragma once

// The records of an MF4 data group walked in order. A data group may keep
// the records of several channel groups interleaved, each record starting
// with its group's record id of 1, 2, 4 or 8 bytes (none for a data group of
// one channel group); a record of a VLSD channel group is a u32 length and
// that many bytes; any other record holds its group's data and invalidation
// bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "logs/Mf4Data.h"

namespace varnock::cli::mf4 {

// The most data bytes a frame holds.
inline constexpr std::size_t kFrameData = 64;

// A record id of `size` bytes at `p`.
inline std::uint64_t RecordId(const unsigned char* p, std::size_t size) noexcept {
    if (size == 1) return p[0];
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

// One channel group's records in its data group.
struct RecordGroup {
    std::uint64_t id = 0;
    std::uint64_t offset = 0;  // of its CG block
    std::uint32_t size = 0;    // of a record (none for a VLSD group)
    bool vlsd = false;
};

// A data group: where its records are and which group each record id is.
struct DataGroup {
    std::uint64_t offset = 0;  // of its DG block
    std::uint64_t data = 0;    // the link to its data
    std::uint8_t idSize = 0;
    std::vector<RecordGroup> groups;

    // Sets up the lookup of record ids; false, with the problem told, when
    // two groups share one.
    bool Index(Trouble& trouble);
    // The group of record id `id`, or -1.
    long Find(std::uint64_t id) const noexcept {
        if (id < small_.size()) return small_[id];
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].id == id) return static_cast<long>(i);
        }
        return -1;
    }

private:
    std::array<long, 256> small_{};
};

// A record: its group, its bytes (of a VLSD record, at most kFrameData of
// them, `length` being all, in kFrameData bytes the walk holds), and where
// it starts in the file.
struct Record {
    std::size_t group = 0;
    const unsigned char* bytes = nullptr;
    std::uint64_t length = 0;
    std::uint64_t file = 0;
};

// A record of a channel group and the VLSD record that follows it, both
// whole in the block the walk reads: the loggers' layout, a frame's record
// and then the record of its data bytes.
// Set by RecordWalker::Peek() alone, so left unset until then.
struct RecordPair {
    std::size_t group;            // the first record's
    std::size_t vlsd;             // the second's
    const unsigned char* record;  // the first's bytes
    const unsigned char* bytes;   // the second's, kFrameData of them readable
    std::uint32_t length;         // the second's
    std::size_t size;             // of both records, their ids too
};

class RecordWalker {
public:
    void Start(const StreamSource& source, const DataGroup& group);
    void Rewind() { stream_.Rewind(); }
    // The next record of a group whose `take` entry is not 0, the others
    // skipped (and counted in `counts`, by group, when given): false at the
    // end of the data or on a problem (told).
    bool Next(Record& record, const std::vector<std::uint8_t>& take,
              std::uint64_t* counts = nullptr);
    // The next two records when they are a pair (RecordPair), both in the
    // block read with kFrameData bytes readable from the second's bytes on:
    // false otherwise, or when a record id is not the data group's (Next()
    // tells that). Neither is taken until Take() takes both.
    bool Peek(RecordPair& pair) const noexcept;
    void Take(const RecordPair& pair) noexcept { stream_.Consume(pair.size); }
    bool Failed() const noexcept { return stream_.Failed(); }
    // Where the next record starts in the stream of the data group's data.
    std::uint64_t Position() const noexcept { return stream_.Position(); }
    // Starts at `position` of the stream (a record's start): false when the
    // stream ends first.
    bool StartAt(const StreamSource& source, const DataGroup& group, std::uint64_t position);

private:
    bool Cut(std::uint64_t at);

    StreamSource source_;
    const DataGroup* group_ = nullptr;
    ByteStream stream_;
    std::array<unsigned char, kFrameData> vlsd_{};  // the bytes of the last VLSD record taken
};

inline bool RecordWalker::Peek(RecordPair& pair) const noexcept {
    const DataGroup& group = *group_;
    const std::size_t idSize = group.idSize;
    std::size_t left = 0;
    const unsigned char* p = stream_.Ahead(left);
    if (idSize == 0 || left < idSize) return false;
    const long first = group.Find(RecordId(p, idSize));
    if (first < 0) return false;
    const RecordGroup& g = group.groups[static_cast<std::size_t>(first)];
    if (g.vlsd) return false;
    const std::uint64_t second = std::uint64_t{idSize} + g.size;  // where the VLSD record starts
    if (left < second + idSize + 4 + kFrameData) return false;
    const long next = group.Find(RecordId(p + second, idSize));
    if (next < 0 || !group.groups[static_cast<std::size_t>(next)].vlsd) return false;
    const std::uint32_t length = U32(p + second + idSize);
    const std::uint64_t size = second + idSize + 4 + length;
    if (size > left) return false;
    pair = {static_cast<std::size_t>(first),
            static_cast<std::size_t>(next),
            p + idSize,
            p + second + idSize + 4,
            length,
            static_cast<std::size_t>(size)};
    return true;
}

}  // namespace varnock::cli::mf4
