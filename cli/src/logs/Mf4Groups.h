#pragma once

// Where a channel group of an MF4 bus log keeps each field of a CAN frame,
// as its channel blocks say: two files of one logger may place the same
// field differently, so no byte position is assumed.
//
// Bus logging files (ASAM's bus logging conventions, as asammdf's bus
// logging support reads them) keep a CAN frame in a channel group with a
// master channel for its time and a byte-array channel named for the frame
// type (`CAN_DataFrame`, `CAN_RemoteFrame`, `CAN_ErrorFrame`) composed of the
// frame's fields (`CAN_DataFrame.BusChannel`, `.ID`, `.IDE`, `.DLC`,
// `.DataLength`, `.DataBytes`, `.Dir`, `.EDL`, `.BRS`, `.ESI`, ...), or with
// those fields as channels of their own. A field may be a virtual channel,
// whose value is the record's number through its conversion (a constant, with
// a linear conversion of factor 0), and its conversion may be a value table
// (the data length from the DLC's bits). The data bytes may be in the record,
// or elsewhere (a VLSD channel: the record holds their offset in an SD block
// or a VLSD channel group).

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "logs/Mf4Blocks.h"

namespace varnock::cli::mf4 {

// A channel's conversion of its raw value (a CC block), of the types frame
// fields and times use.
class Conversion {
public:
    enum class Type : std::uint8_t {
        Identity,
        Linear,        // values: offset, factor
        Rational,      // six values: (a x² + b x + c) / (d x² + e x + f)
        Interpolated,  // key and value pairs, values between keys interpolated
        Table,         // key and value pairs, the nearest key's value
        Ranges,        // lowest, highest and value triples, then the default
    };

    // Reads the CC block at `link` (none: identity): false when it is damaged
    // (told to `trouble`) or of a type this reader does not take (`why` says).
    bool Read(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t link,
              std::string& why);

    double Apply(double x) const noexcept;
    Type Kind() const noexcept { return type_; }
    bool IsLinear() const noexcept { return type_ == Type::Identity || type_ == Type::Linear; }
    double Offset() const noexcept { return type_ == Type::Linear ? values_[0] : 0; }
    double Factor() const noexcept { return type_ == Type::Linear ? values_[1] : 1; }

private:
    Type type_ = Type::Identity;
    std::vector<double> values_;
};

// A frame field's place in the record and how its value is read.
struct Field {
    enum class Kind : std::uint8_t {
        Absent,
        Unsigned,
        Signed,
        Float,
        Virtual,   // the record's number, through the conversion
        Constant,  // a virtual channel whose conversion gives every record one value
        Bytes,     // a byte array (the data bytes)
    };
    Kind kind = Kind::Absent;
    bool bigEndian = false;
    bool plain = false;  // unsigned, without conversion
    bool wide = false;   // read as eight little-endian bytes at once (all in the record)
    std::uint8_t bit = 0;
    std::uint32_t bits = 0;
    std::uint32_t byte = 0;
    std::uint64_t mask = 0;  // of `bits` bits
    Conversion conversion;
    double constant = 0;                // a Constant's value
    std::vector<std::uint64_t> wholes;  // Whole() of each raw value of a short unsigned field

    bool Present() const noexcept { return kind != Kind::Absent; }
    // Sets the ways of reading that depend on where the field lies in a
    // record of `recordBytes` bytes and on its conversion.
    void Prepare(std::uint32_t recordBytes);
    // The raw bits of an Unsigned, Signed or Float field.
    std::uint64_t Raw(const unsigned char* record) const noexcept {
        if (wide) {
            std::uint64_t value;
            std::memcpy(&value, record + byte, sizeof value);
            return (value >> bit) & mask;
        }
        return RawBytes(record);
    }
    // The value before and after its conversion, `index` being the record's
    // number in its group from 0.
    double RawValue(const unsigned char* record, std::uint64_t index) const noexcept;
    double Value(const unsigned char* record, std::uint64_t index) const noexcept {
        return kind == Kind::Constant ? constant : conversion.Apply(RawValue(record, index));
    }
    // The value as a whole number: rounded, 0 for a negative one or none.
    std::uint64_t Whole(const unsigned char* record, std::uint64_t index) const noexcept {
        if (plain) return Raw(record);
        if (!wholes.empty()) return wholes[Raw(record)];
        return WholeOf(Value(record, index));
    }
    static std::uint64_t WholeOf(double value) noexcept;

private:
    std::uint64_t RawBytes(const unsigned char* record) const noexcept;
};

// A field's whole number read as Field::Whole() reads it when the field
// lies in eight bytes of the record and is read plainly or through a table
// of its raw values (Quick()), without asking how each time.
struct QuickField {
    std::uint32_t byte = 0;
    std::uint8_t bit = 0;
    std::uint64_t mask = 0;
    const std::uint64_t* table = nullptr;  // Field::wholes, or null

    // Whether `field` is read so, and if it is, into `out`.
    static bool Of(const Field& field, QuickField& out) noexcept {
        if (!field.Present()) return true;  // `out` as it is, read as 0 by default
        if (!field.wide || (!field.plain && field.wholes.empty())) return false;
        out = {field.byte, field.bit, field.mask, field.plain ? nullptr : field.wholes.data()};
        return true;
    }
    std::uint64_t Whole(const unsigned char* record) const noexcept {
        std::uint64_t value;
        std::memcpy(&value, record + byte, sizeof value);
        value = (value >> bit) & mask;
        return table != nullptr ? table[value] : value;
    }
};

enum class FrameType : std::uint8_t { Data, Remote, Error };

// std::llround of a value below 9e18 in size, without its call: the whole
// part (exact, as is the rest), then a half rounded away from zero.
inline std::int64_t RoundHalfAway(double value) noexcept {
    auto whole = static_cast<std::int64_t>(value);
    const double rest = value - static_cast<double>(whole);
    if (rest >= 0.5) {
        ++whole;
    } else if (rest <= -0.5) {
        --whole;
    }
    return whole;
}

// How a group's master channel gives nanoseconds since the start.
struct TimeScale {
    bool exact = false;  // raw * perRaw + add, in whole nanoseconds
    std::int64_t perRaw = 1;
    std::int64_t add = 0;
    int decimals = 9;  // the digits of a second the file holds
};

struct FrameLayout {
    FrameType type = FrameType::Data;
    Field time, bus, id, ide, dlc, length, dir, edl, brs, esi, bytes;
    TimeScale scale;
    bool doubleTime = false;  // the time a double of an exact scale, read at once
    // The data bytes kept elsewhere: `bytes` is their offset in the signal
    // data that the channel block at `signalFrom` links to at `signalLink`
    // (SD blocks, or a VLSD channel group of the same data group).
    bool signalData = false;
    std::uint64_t signalLink = 0;
    std::uint64_t signalFrom = 0;

    // Nanoseconds since the file's start of the record `index`.
    std::int64_t Nanoseconds(const unsigned char* record, std::uint64_t index) const noexcept {
        // A double, as loggers write times, read here at once.
        if (doubleTime) {
            double raw;
            std::memcpy(&raw, record + time.byte, sizeof raw);
            return ExactNanoseconds(raw);
        }
        return OtherNanoseconds(record, index);
    }

private:
    std::int64_t ExactNanoseconds(double raw) const noexcept {  // of an exact scale
        const double ns = raw * static_cast<double>(scale.perRaw) + static_cast<double>(scale.add);
        if (std::abs(ns) < 9e18) return RoundHalfAway(ns);
        return ns < 0 ? -9'000'000'000'000'000'000 : 9'000'000'000'000'000'000;
    }
    std::int64_t OtherNanoseconds(const unsigned char* record, std::uint64_t index) const noexcept;
};

// Reads the channels of the channel group `group` (whose records hold
// `recordBytes` bytes) into `layout`: false when a block is damaged (told to
// `trouble`); else true, with `skip` saying why the group holds no CAN frames
// when it does not.
bool ReadLayout(File& file, Trouble& trouble, const Block& group, std::uint32_t recordBytes,
                FrameLayout& layout, std::string& skip);

}  // namespace varnock::cli::mf4
