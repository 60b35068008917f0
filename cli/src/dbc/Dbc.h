#pragma once

// What a DBC file holds that decoding needs: its messages, their signals
// with layout and scaling, value descriptions, multiplexing and the J1939
// facts (whether a message is a J1939 parameter group, its PGN and source,
// a signal's SPN). Read by DbcReader.h; names and texts are UTF-8 and live
// in the database's arena, so the views stay valid as long as it does.
//
// Bit numbering is the DBC's own: bit b is bit b % 8 of byte b / 8, counting
// from the least significant bit. A little-endian (Intel, @1) signal's start
// bit is its least significant bit and it grows towards higher bits; a
// big-endian (Motorola, @0) signal's start bit is its most significant bit
// and it continues at the lower bits of that byte, then at bit 7 of the next
// byte.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnock::cli::dbc {

// Bounds that keep a hostile file's database small; a file that passes
// one is refused at the line that did.
inline constexpr std::size_t kMaxMessages = 65536;
inline constexpr std::size_t kMaxSignalsPerMessage = 65535;
inline constexpr std::size_t kMaxSignals = std::size_t{1} << 20;
inline constexpr std::size_t kMaxSignalBits = 65535;
// Longer signals are byte strings (ValueType::Bytes).
inline constexpr std::size_t kMaxNumberBits = 64;
inline constexpr std::size_t kMaxMessageBytes = 1u << 24;  // J1939's extended transport
inline constexpr std::size_t kMaxName = 512;               // bytes of a name or unit
inline constexpr std::size_t kMaxText = 4096;  // bytes of a value description or attribute
inline constexpr std::size_t kMaxValueDescriptions = 1u << 22;  // in one file
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{512} << 20;

// Text kept for as long as the database: stable views, allocated in blocks.
class TextArena {
public:
    std::string_view Add(std::string_view text);

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = kBlock;  // in the last block
};

enum class ByteOrder : std::uint8_t { Little, Big };
// Bytes: a signal of more than 64 bits, little-endian and in whole bytes:
// the characters of J1939's identification texts (VIN, software, ECU).
enum class ValueType : std::uint8_t { Integer, Float32, Float64, Bytes };

// A number as written in the file: its double, and when it is a decimal of
// at most 18 significant digits, that decimal exactly: Mantissa x 10^-Scale.
struct Number {
    double Value = 0;
    std::int64_t Mantissa = 0;
    std::int32_t Scale = 0;
    bool Exact = false;
};

// A range of multiplexor values that selects a signal, both ends included.
struct MuxRange {
    std::uint64_t First = 0;
    std::uint64_t Last = 0;
};

struct ValueDescription {
    std::int64_t Raw = 0;
    std::string_view Text;
};

inline constexpr std::uint32_t kNoSignal = 0xFFFFFFFF;
inline constexpr std::int32_t kNoSpn = -1;

struct Signal {
    std::string_view Name;
    std::string_view LongName;  // SystemSignalLongSymbol; empty if none
    std::string_view Unit;
    std::string_view Receivers;                // as written, comma-separated
    std::span<const MuxRange> MuxRanges;       // the multiplexor values that select it
    std::span<const ValueDescription> Values;  // sorted by Raw
    Number Factor{1, 1, 0, true};
    Number Offset{0, 0, 0, true};
    double Minimum = 0;  // the range as given; infinite beyond a double's
    double Maximum = 0;
    std::int64_t MuxValue = -1;  // N of `mN` as written; -1 if none

    // The scaling in whole numbers, when factor and offset are decimals that
    // allow it: value x 10^Decimals = raw x ScaledFactor + ScaledOffset,
    // exactly (|ScaledFactor| < 2^62, so no raw value overflows it).
    std::int64_t ScaledFactor = 0;
    std::int64_t ScaledOffset = 0;
    std::int32_t Decimals = 0;

    std::uint32_t Line = 0;
    std::int32_t Spn = kNoSpn;
    // Multiplexing. A multiplexor's value selects the signals it multiplexes;
    // a signal may be both (extended multiplexing).
    std::uint32_t Multiplexor = kNoSignal;  // index in the message, or kNoSignal
    // Where the signal lies, set when the file is read: its bits are within
    // bytes [FirstByte, EndByte) of the data.
    std::uint32_t FirstByte = 0;
    std::uint32_t EndByte = 0;
    // The signal's ordinal across all signals of a catalog (DbcCatalog.h),
    // for tables that writers keep per signal.
    std::uint32_t Ordinal = 0;
    std::uint16_t StartBit = 0;
    std::uint16_t Length = 0;  // 1 to 64 bits, or whole bytes for Bytes
    ByteOrder Order = ByteOrder::Little;
    ValueType Type = ValueType::Integer;
    bool Signed = false;
    bool IsMultiplexor = false;
    bool ExactScaling = false;
    // Its bits reach past its message's length (the BO_ line's): read only
    // from data that long, and not counted as lying beyond shorter data.
    bool OutsideMessage = false;
    // J1939's reserved ranges apply to its raw value: an unsigned integer
    // signal of 2, 8, 16 or 32 bits in a J1939 message. 0 when they do not.
    std::uint8_t RangeBits = 0;

    // The name shown for it: the long name where the file gives one. Where
    // one message holds signals of one name, Message::NameOf() tells them
    // apart.
    std::string_view ShownName() const noexcept { return LongName.empty() ? Name : LongName; }
};

struct Message {
    std::uint32_t Id = 0;  // 29 or 11 bits, without the extended flag
    bool Extended = false;
    std::string_view Name;
    std::uint32_t Length = 0;  // bytes, as the BO_ line gives them
    std::string_view Sender;
    std::string_view Transmitters;  // BO_TX_BU_, comma-separated; empty if none
    std::uint32_t Line = 0;
    std::vector<Signal> Signals;
    bool Multiplexed = false;  // any signal is selected by a multiplexor

    // A J1939 parameter group (ProtocolType J1939, or VFrameFormat J1939PG,
    // with an extended identifier): matched by PGN rather than identifier.
    bool J1939 = false;
    std::uint32_t Pgn = 0;    // the J1939 PGN of Id: a PDU1 PGN's low byte is 0
    std::uint8_t Source = 0;  // Id's low byte

    // The message's ordinal among a catalog's messages (DbcCatalog.h).
    std::uint32_t Ordinal = 0;

    // Each signal's name of its own, where two would be shown by one name
    // (ShownName()): the later one's with "#2" (or the next number free).
    // Empty when each signal's ShownName() is its own.
    std::vector<std::string_view> OwnNames;
    // The name `signal`, one of Signals, is shown by: one of a kind in the
    // message, so that an object keyed by the names holds each once.
    std::string_view NameOf(const Signal& signal) const noexcept {
        return OwnNames.empty() ? signal.ShownName()
                                : OwnNames[static_cast<std::size_t>(&signal - Signals.data())];
    }
};

// A remark about the file. A note changes nothing loaded: a section that is
// skipped, an attribute or comment of an object the file does not define. A
// warning is about what is loaded and may not be what the file meant: a
// signal named twice in a message, a signal beyond its message's length,
// two J1939 messages that no frame can tell apart.
struct Note {
    std::uint32_t Line = 0;
    std::string Text;
};

struct Database {
    std::string File;  // as given, for messages
    std::string Version;
    std::vector<std::string_view> Nodes;
    std::vector<Message> Messages;
    std::size_t ValueTables = 0;  // VAL_TABLE_ sections read
    std::size_t SignalCount = 0;
    std::vector<Note> Notes;  // at most kMaxNotes; NotesLeftOut counts the rest
    std::size_t NotesLeftOut = 0;
    std::vector<Note> Warnings;  // the same for warnings, in the order of their lines
    std::size_t WarningsLeftOut = 0;
    TextArena Text;
    // Storage for the spans of the signals.
    std::vector<std::unique_ptr<MuxRange[]>> MuxStore;
    std::vector<std::unique_ptr<ValueDescription[]>> ValueStore;

    static constexpr std::size_t kMaxNotes = 64;
};

}  // namespace varnock::cli::dbc
