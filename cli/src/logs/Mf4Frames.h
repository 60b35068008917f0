#pragma once

// The frames of one channel group of CAN frames, decoded from its records
// by the group's layout (Mf4Groups.h), with what reading them on needs: the
// number of records read (a virtual channel's value), the VLSD records of
// the data bytes that came by, the count of records the file gives.
//
// A frame's data bytes are in its record, or elsewhere: in SD blocks, or in
// a VLSD channel group of the same data group, whose record the loggers
// write right after the frame's record (or right before it); any other is
// looked for by a reading of its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "logs/BlfObjects.h"
#include "logs/Mf4Groups.h"
#include "logs/Mf4Records.h"

namespace varnock::cli::mf4 {

// A frame read, and where it goes among the frames of one time.
struct Frame {
    std::int64_t ns = 0;      // since the file's start
    std::uint64_t order = 0;  // its channel group's place in the file
    std::uint64_t index = 0;  // its record's place in its group
    int decimals = 9;         // of a second, that its time holds
    blf::FrameFacts facts;    // Data: null, the bytes being in `data`
    std::array<unsigned char, kFrameData> data{};

    // Whether this frame comes before `other`.
    bool Before(const Frame& other) const noexcept {
        if (ns != other.ns) return ns < other.ns;
        return order != other.order ? order < other.order : index < other.index;
    }
};

// The data bytes a frame's record gives the offset of, in SD blocks or in a
// VLSD channel group.
class SignalData {
public:
    virtual ~SignalData() = default;
    // The value at `offset`: its first bytes (at most kFrameData) into
    // `into`, their count returned and all of them in `length`; -1 when
    // there is none there.
    virtual long Fetch(std::uint64_t offset, unsigned char* into, std::uint64_t& length) = 0;
};

// What a group is read by.
struct GroupSetup {
    StreamSource source;  // its data group's
    const DataGroup* group = nullptr;
    std::size_t slot = 0;  // the channel group's in `group`
    const FrameLayout* layout = nullptr;
    std::uint64_t order = 0;       // its place among the file's channel groups
    std::ptrdiff_t vlsdSlot = -1;  // the VLSD group of its data bytes in `group`, if any
    bool vlsdByOrder = false;      // their offsets are not written: take them in order
    std::uint64_t records = 0;     // how many it has, when `counted`
    bool counted = false;
};

// The records read ahead of the frame being decoded: the walk of its data
// group, the groups that walk takes, and the record it read ahead and did
// not use (which comes next).
struct Walk {
    RecordWalker& walker;
    const std::vector<std::uint8_t>& take;
    Record& held;
    bool& hasHeld;
};

class GroupReading {
public:
    // `quick`: the fields that can be are read at once (QuickField), the
    // same values read quicker; off, each is read by Field::Whole().
    explicit GroupReading(const GroupSetup& setup, bool quick = true);

    const GroupSetup& Setup() const noexcept { return setup_; }
    // Whether all the records the file counts for the group were read.
    bool Done() const noexcept { return setup_.counted && index_ >= setup_.records; }
    std::uint64_t Read() const noexcept { return index_; }

    // Decodes `record`, one of the group's, into `frame`; false when its
    // data bytes are not where it says (told).
    bool Decode(const Record& record, Frame& frame, Walk walk);
    // Decodes the frame of `pair`, whose first record is one of the group's,
    // when the pair's second record is the one of the frame's data bytes:
    // false, nothing read, when the group is not read so or the pair is not
    // that (Decode() reads it then).
    bool DecodePair(const RecordPair& pair, Frame& frame);
    bool Paired() const noexcept { return paired_; }
    // A record of the VLSD group of its data bytes, that came by.
    void Remember(const Record& record);

    // The latest time read, and its order: no frame of the group to come is
    // before it (the records of a group are in time order).
    std::int64_t Latest() const noexcept { return latest_; }

private:
    // The fields of a frame, when each is read at once (QuickField): chosen
    // once for the group.
    struct QuickFields {
        QuickField bus, id, ide, dir, edl, brs, esi, dlc, length, bytes;
    };

    // What a record's fields give before its data bytes: the facts, the
    // DLC, and the length (which the count of data bytes sets when neither
    // is there).
    struct Fields {
        blf::FrameFacts facts;
        std::uint64_t dlc = 0;
        std::uint64_t length = 0;
    };
    // The fields of the record at `p`, read by Field::Whole() or by their
    // QuickField.
    template <bool kQuick>
    void ReadFields(const unsigned char* p, std::uint64_t index, Fields& out) const;
    void KnowFields();
    // Decodes the record at `p` with each field read by Field::Whole(), or
    // by its QuickField; `bytes(offset)` puts the data bytes at `offset` of
    // the signal data into the frame, their count returned (-1: none there).
    template <bool kQuick, class Bytes>
    bool DecodeAs(const unsigned char* p, Frame& frame, Bytes&& bytes);
    long DataBytes(std::uint64_t offset, std::uint64_t at, Frame& frame, Walk& walk);

    GroupSetup setup_;
    std::uint64_t index_ = 0;  // the records of the group read
    std::int64_t latest_ = std::numeric_limits<std::int64_t>::min();
    // The VLSD records of the data bytes as they come by: where the next
    // starts in their stream, and the last one.
    std::uint64_t vlsdAt_ = 0;
    std::uint64_t vlsdUsed_ = 0;  // by offset order: where the next one used starts
    std::uint64_t lastAt_ = 0;
    std::uint64_t lastLength_ = 0;
    long lastSize_ = -1;
    std::array<unsigned char, kFrameData> last_{};
    std::unique_ptr<SignalData> signal_;  // where data bytes are looked for otherwise
    QuickFields quick_;
    bool quickly_ = false;  // the fields are read by `quick_`
    Fields own_;            // the fields of the record decoded last, when not kept in `known_`
    // The fields read quickly, when they lie in eight bytes of the record,
    // kept by the bits of those bytes they take (`knownMask_` of the eight
    // from `knownByte_`): a log's frames repeat a few identifiers, flags and
    // lengths, each read once and then found by its bits.
    struct Known {
        std::uint64_t key = 0;
        bool held = false;
        Fields fields;
    };
    static constexpr int kKnownBits = 8;
    std::unique_ptr<Known[]> known_;
    std::uint32_t knownByte_ = 0;
    std::uint64_t knownMask_ = 0;
    // Data frames whose bytes are in a VLSD group, read quickly: a frame's
    // record and the VLSD record after it may be decoded together.
    bool paired_ = false;
};

}  // namespace varnock::cli::mf4
