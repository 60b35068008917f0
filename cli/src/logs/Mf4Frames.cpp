#include "logs/Mf4Frames.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "logs/LineScan.h"

namespace varnock::cli::mf4 {

namespace {

using scan::IsFdLength;
using scan::kFdLengthOfDlc;
using scan::kMax11Bit;
using scan::kMax29Bit;

// candump's error frame for a bus error, as the BLF reader writes one.
constexpr std::uint32_t kBusError = 0x00000080;
constexpr std::uint8_t kErrorDataSize = 8;
constexpr std::uint32_t kExtendedFlag = 0x80000000;

// The data bytes in SD blocks: each value a u32 length and its bytes.
class BlockData final : public SignalData {
public:
    BlockData(const StreamSource& source, std::uint64_t from, std::uint64_t link) {
        stream_.Start(source, from, link);
    }

    long Fetch(std::uint64_t offset, unsigned char* into, std::uint64_t& length) override {
        if (offset < stream_.Position()) stream_.Rewind();
        const unsigned char* p = nullptr;
        if (stream_.Skip(offset - stream_.Position())) p = stream_.Take(4);
        if (p == nullptr) return -1;
        length = U32(p);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, kFrameData));
        p = stream_.Take(n);
        if (p == nullptr) return -1;
        std::memcpy(into, p, n);
        return static_cast<long>(n);
    }

private:
    ByteStream stream_;
};

// The data bytes in a VLSD channel group: the records of the group in
// order, one after the other as if in one SD block.
class GroupData final : public SignalData {
public:
    GroupData(const StreamSource& source, const DataGroup& group, std::size_t slot)
        : take_(group.groups.size(), 0) {
        take_[slot] = 1;
        walker_.Start(source, group);
    }

    long Fetch(std::uint64_t offset, unsigned char* into, std::uint64_t& length) override {
        if (offset < at_) {
            walker_.Rewind();
            at_ = 0;
        }
        Record r;
        while (at_ <= offset && walker_.Next(r, take_)) {
            const std::uint64_t start = at_;
            at_ += 4 + r.length;
            if (start != offset) continue;
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(r.length, kFrameData));
            std::memcpy(into, r.bytes, n);
            length = r.length;
            return static_cast<long>(n);
        }
        return -1;
    }

private:
    RecordWalker walker_;
    std::vector<std::uint8_t> take_;
    std::uint64_t at_ = 0;  // where the next record starts in the group's stream
};

}  // namespace

GroupReading::GroupReading(const GroupSetup& setup, bool quick) : setup_(setup) {
    const FrameLayout& layout = *setup.layout;
    QuickFields& q = quick_;
    // An absent field reads as 0 (no flag set) from the record's first
    // eight bytes, an absent bus as bus 1: records of fewer bytes are read
    // the general way.
    static constexpr std::uint64_t kBusOne[] = {1};
    if (!layout.bus.Present()) q.bus.table = kBusOne;
    quickly_ = quick && setup.group->groups[setup.slot].size >= 8 &&
               QuickField::Of(layout.bus, q.bus) && QuickField::Of(layout.id, q.id) &&
               QuickField::Of(layout.ide, q.ide) && QuickField::Of(layout.dir, q.dir) &&
               QuickField::Of(layout.edl, q.edl) && QuickField::Of(layout.brs, q.brs) &&
               QuickField::Of(layout.esi, q.esi) && QuickField::Of(layout.dlc, q.dlc) &&
               QuickField::Of(layout.length, q.length) &&
               (!layout.signalData || QuickField::Of(layout.bytes, q.bytes));
    paired_ =
        quickly_ && layout.type == FrameType::Data && layout.signalData && setup.vlsdSlot >= 0;
    if (quickly_) KnowFields();
    if (layout.signalData && setup.vlsdSlot < 0) {
        signal_ = std::make_unique<BlockData>(
            StreamSource{setup.source.file, setup.source.trouble, setup.source.inflater,
                         setup.source.openBlock, "SD", setup.source.window},
            layout.signalFrom, layout.signalLink);
    }
}

void GroupReading::KnowFields() {
    // The fields' bytes, when they lie in eight (the first of which a quick
    // field reads eight from: the record holds them).
    const FrameLayout& layout = *setup_.layout;
    const Field* const fields[] = {&layout.bus, &layout.id,  &layout.ide,
                                   &layout.dir, &layout.edl, &layout.brs,
                                   &layout.esi, &layout.dlc, &layout.length};
    std::uint64_t first = ~std::uint64_t{0}, end = 0;  // in bits
    for (const Field* f : fields) {
        if (!f->Present()) continue;
        first = std::min<std::uint64_t>(first, f->byte);
        end = std::max<std::uint64_t>(end, std::uint64_t{f->byte} * 8 + f->bit + f->bits);
    }
    if (first == ~std::uint64_t{0} || end > (first + 8) * 8) return;
    knownByte_ = static_cast<std::uint32_t>(first);
    for (const Field* f : fields) {
        if (f->Present()) knownMask_ |= f->mask << ((f->byte - first) * 8 + f->bit);
    }
    known_ = std::make_unique<Known[]>(std::size_t{1} << kKnownBits);
}

void GroupReading::Remember(const Record& record) {
    lastAt_ = vlsdAt_;
    lastLength_ = record.length;
    lastSize_ = static_cast<long>(std::min<std::uint64_t>(record.length, kFrameData));
    // All the bytes the walk holds for a VLSD record, a fixed count being
    // quicker to copy: those past its size are never read.
    std::memcpy(last_.data(), record.bytes, kFrameData);
    vlsdAt_ += 4 + record.length;
}

long GroupReading::DataBytes(std::uint64_t offset, std::uint64_t at, Frame& frame, Walk& walk) {
    std::uint64_t length = 0;
    long size = -1;
    if (setup_.vlsdSlot >= 0) {
        if (setup_.vlsdByOrder) offset = vlsdUsed_;
        // The VLSD record comes right after its frame's record or right
        // before it, as loggers write them; any other is looked for.
        const auto vlsd = static_cast<std::size_t>(setup_.vlsdSlot);
        if ((lastSize_ < 0 || lastAt_ != offset) && vlsdAt_ == offset && !walk.hasHeld) {
            Record next;
            if (walk.walker.Next(next, walk.take)) {
                if (next.group == vlsd) {
                    Remember(next);
                } else {
                    walk.held = next;  // the walk's next record
                    walk.hasHeld = true;
                }
            }
        }
        if (lastSize_ >= 0 && lastAt_ == offset) {
            frame.data = last_;  // the bytes past its size too, as Remember() keeps them
            size = lastSize_;
            length = lastLength_;
        } else {
            if (!signal_) {
                signal_ = std::make_unique<GroupData>(setup_.source, *setup_.group, vlsd);
            }
            size = signal_->Fetch(offset, frame.data.data(), length);
        }
        vlsdUsed_ = offset + 4 + length;
    } else {
        size = signal_->Fetch(offset, frame.data.data(), length);
    }
    if (size < 0) {
        setup_.source.trouble->Fail(at, fmt::format("the frame's data bytes, at offset {} of its "
                                                    "signal data, are not there",
                                                    offset));
    }
    return size;
}

bool GroupReading::Decode(const Record& record, Frame& frame, Walk walk) {
    const auto bytes = [&](std::uint64_t offset) {
        return DataBytes(offset, record.file, frame, walk);
    };
    return quickly_ ? DecodeAs<true>(record.bytes, frame, bytes)
                    : DecodeAs<false>(record.bytes, frame, bytes);
}

bool GroupReading::DecodePair(const RecordPair& pair, Frame& frame) {
    // What DataBytes() does with a VLSD record that comes right after its
    // frame's, without the walk's copy of its bytes.
    if (!paired_ || pair.vlsd != static_cast<std::size_t>(setup_.vlsdSlot)) return false;
    const std::uint64_t offset = setup_.vlsdByOrder ? vlsdUsed_ : quick_.bytes.Whole(pair.record);
    if (offset != vlsdAt_) return false;
    const auto bytes = [&](std::uint64_t) {
        lastAt_ = vlsdAt_;
        lastLength_ = pair.length;
        lastSize_ = static_cast<long>(std::min<std::uint64_t>(pair.length, kFrameData));
        std::memcpy(frame.data.data(), pair.bytes, kFrameData);
        last_ = frame.data;
        vlsdAt_ += 4 + std::uint64_t{pair.length};
        vlsdUsed_ = vlsdAt_;
        return lastSize_;
    };
    return DecodeAs<true>(pair.record, frame, bytes);
}

template <bool kQuick>
void GroupReading::ReadFields(const unsigned char* p, std::uint64_t index, Fields& out) const {
    const FrameLayout& layout = *setup_.layout;
    const auto whole = [p, index](const Field& field, const QuickField& quick) {
        if constexpr (kQuick) {
            return quick.Whole(p);
        } else {
            (void)quick;
            return field.Whole(p, index);
        }
    };
    // Whether a field is there: quickly, an absent field reads as the value
    // it stands for (QuickFields).
    const auto present = [](const Field& field) {
        if constexpr (kQuick) {
            (void)field;
            return true;
        } else {
            return field.Present();
        }
    };
    const QuickFields& q = quick_;
    blf::FrameFacts& facts = out.facts;
    facts = blf::FrameFacts{};
    facts.Channel = static_cast<std::uint16_t>(
        present(layout.bus) ? std::min<std::uint64_t>(whole(layout.bus, q.bus), 0xFFFF) : 1);
    if (layout.type == FrameType::Error) {
        facts.Error = true;
        facts.Extended = true;
        facts.Id = kBusError;
        facts.Len = kErrorDataSize;  // the error class's data, all zero
        return;
    }
    const std::uint64_t id = whole(layout.id, q.id);
    facts.Extended = layout.ide.Present()
                         ? whole(layout.ide, q.ide) != 0
                         : (id & kExtendedFlag) != 0 || (id & kMax29Bit) > kMax11Bit;
    facts.Id = static_cast<std::uint32_t>(id) & (facts.Extended ? kMax29Bit : kMax11Bit);
    facts.Dir =
        present(layout.dir) && whole(layout.dir, q.dir) != 0 ? Direction::Tx : Direction::Rx;
    facts.Remote = layout.type == FrameType::Remote;
    facts.Fd = !facts.Remote && present(layout.edl) && whole(layout.edl, q.edl) != 0;
    facts.Brs = facts.Fd && present(layout.brs) && whole(layout.brs, q.brs) != 0;
    facts.Esi = facts.Fd && present(layout.esi) && whole(layout.esi, q.esi) != 0;
    const bool hasDlc = layout.dlc.Present();
    out.dlc = hasDlc ? std::min<std::uint64_t>(whole(layout.dlc, q.dlc), 15) : 0;
    out.length = layout.length.Present() ? whole(layout.length, q.length)
                 : !hasDlc               ? kFrameData
                 : facts.Fd              ? kFdLengthOfDlc[out.dlc]
                                         : out.dlc;
}

template <bool kQuick, class Bytes>
bool GroupReading::DecodeAs(const unsigned char* p, Frame& frame, Bytes&& bytes) {
    const FrameLayout& layout = *setup_.layout;
    const std::uint64_t index = index_++;
    frame.ns = layout.Nanoseconds(p, index);
    latest_ = std::max(latest_, frame.ns);
    frame.order = setup_.order;
    frame.index = index;
    frame.decimals = layout.scale.decimals;
    const Fields* fields = &own_;
    if constexpr (kQuick) {
        if (known_) {
            std::uint64_t key;
            std::memcpy(&key, p + knownByte_, sizeof key);
            key &= knownMask_;
            Known& k = known_[(key * 0x9E3779B97F4A7C15u) >> (64 - kKnownBits)];
            if (!k.held || k.key != key) {
                ReadFields<true>(p, index, k.fields);
                k.key = key;
                k.held = true;
            }
            fields = &k.fields;
        } else {
            ReadFields<true>(p, index, own_);
        }
    } else {
        ReadFields<false>(p, index, own_);
    }
    blf::FrameFacts& facts = frame.facts;
    facts = fields->facts;
    if (layout.type == FrameType::Error) return true;
    const bool hasDlc = layout.dlc.Present();
    const std::uint64_t dlc = fields->dlc;
    std::uint64_t length = fields->length;
    long stored = 0;
    if (!facts.Remote && layout.signalData) {
        if constexpr (kQuick) {
            stored = bytes(quick_.bytes.Whole(p));
        } else {
            stored = bytes(layout.bytes.Whole(p, index));
        }
        if (stored < 0) return false;
    } else if (!facts.Remote && layout.bytes.Present()) {
        stored = static_cast<long>(std::min<std::size_t>(layout.bytes.bits / 8, kFrameData));
        std::memcpy(frame.data.data(), p + layout.bytes.byte, static_cast<std::size_t>(stored));
    }
    if (!layout.length.Present() && !hasDlc) length = static_cast<std::uint64_t>(stored);
    // A length no frame of its kind has: a classic frame's is at most 8, a
    // CAN FD frame's is its DLC's (or the next that holds it).
    if (!facts.Fd) {
        length = std::min<std::uint64_t>(length, 8);
    } else if (!IsFdLength(length)) {
        length = hasDlc && kFdLengthOfDlc[dlc] >= length
                     ? kFdLengthOfDlc[dlc]
                     : *std::lower_bound(kFdLengthOfDlc.begin(), kFdLengthOfDlc.end() - 1,
                                         std::min<std::uint64_t>(length, 64));
    }
    facts.Len = static_cast<std::uint8_t>(length);
    if (!facts.Remote) {
        facts.Stored =
            static_cast<std::uint8_t>(std::min(static_cast<std::uint64_t>(stored), length));
    }
    return true;
}

}  // namespace varnock::cli::mf4
