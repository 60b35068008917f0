#pragma once

// Recognises the lines of CAN logs one at a time: candump's log format (-l/-L)
// and its screen output (with or without timestamps, -x and -a columns),
// PCAN-View traces (.trc), Vector ASC files, the old candump form
// `<0x18eeff01> [8] ...` and a bare 29-bit identifier alone on a line.
//
// A file may mix formats; the only facts carried from one line to the next are
// those a format declares in a header line (ASC `base hex|dec` and
// `timestamps absolute|relative`, TRC `$FILEVERSION` and `$COLUMNS`). One
// recogniser serves one input; Reset() starts the next.
//
// Recognising allocates nothing: the views in a LogLine point into the line
// that was given or into the recogniser, and stay valid until the next call.

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

namespace varnock::cli {

enum class LineKind : std::uint8_t {
    Empty,    // nothing but blanks
    Comment,  // starts with '#' or ';' (after leading blanks), or an ASC `//` line
    Header,   // a line a known format declares that is no frame: ASC `date`, `base`,
              // `Begin Triggerblock`, `// version`, ErrorFrame and statistics events,
              // TRC `$FILEVERSION`, `$COLUMNS`, `$STARTTIME`, TRC ER/EC/ST/EV events...
    Frame,    // a CAN frame; `frame` describes it
    Other,    // none of these; `reason` says why
};

enum class LogFormat : std::uint8_t {
    None,
    CandumpLog,     // (1634254884.935126) can1 0CF00100#FFFFFFFF00FFFFFF
    CandumpScreen,  //  (000.005001)  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF F5
    CandumpOld,     // <0x18eeff01> [8] 05 a0 ...
    PcanTrc,        //     253      5584.458 DT 18EEFF00 Rx 8  FF 02 A1 01 00 00 00 10
    VectorAsc,      //    0.000622 1  CF00300x        Rx   d 8 DF 00 00 FF FF FF FF FF
    BareId,         // 18FEF100 or 0x18FEF100
};

enum class Direction : std::uint8_t { None, Rx, Tx };

// How a frame's timestamp counts, for periods between frames.
enum class TimeBase : std::uint8_t {
    None,      // no timestamp
    Absolute,  // seconds on one clock for the whole input (epoch, zero-based or from
               // the start of the measurement); differences are periods
    Delta,     // seconds since the previous frame (candump -td, ASC relative)
};
// candump's screen output writes -td and -tz timestamps alike, `(000.005001)`:
// those count as Delta, so that no period is ever computed from deltas. -ta
// (ten digits of seconds) and -tA (a date, read as UTC) count as Absolute, and
// so do the timestamps of candump's log format.

// How a timestamp is written, for reading its value.
enum class TimeUnit : std::uint8_t {
    Seconds,       // seconds with an optional fraction: candump, ASC
    Milliseconds,  // milliseconds with an optional fraction: TRC time offsets
    Date,          // candump -tA: `2021-10-15 12:34:56.123456`, read as UTC
};

struct CanFrame {
    std::uint32_t id = 0;   // the identifier without flag bits: 29 or 11 bits
    bool extended = false;  // a 29-bit identifier
    bool error = false;     // a candump error frame (identifier with 0x20000000): `id` holds
                            // its error class bits, `extended` is set; no J1939 identifier
    bool remote = false;    // a remote request; `len` is the requested length
    bool fd = false;        // CAN FD
    bool hasData = true;    // false for a bare identifier, which carries no data field
    std::uint8_t len = 0;   // data bytes (0 to 64); for a remote frame the requested length
    // The first `len` bytes are the data. Left uninitialised by `CanFrame frame;`
    // (`CanFrame frame{}` zeroes it) so that recognising a line need not clear
    // all of LogLine; Recognise() returns it with zeros after the data.
    std::array<std::uint8_t, 64> data;
    std::string_view time;   // the timestamp as written, without brackets; empty if none
    std::string_view iface;  // interface or channel as written; empty if none
    Direction dir = Direction::None;
    TimeBase timeBase = TimeBase::None;
    TimeUnit timeUnit = TimeUnit::Seconds;  // how `time` is written
    // The wall-clock time at which the log started, as its file's header gives
    // it (a TRC's `$STARTTIME`, an ASC `date` line): seconds since 1970 read as
    // if the wall clock were UTC, the time zone being the reader's to apply.
    // NaN when no header gave one.
    double startWallClock = std::numeric_limits<double>::quiet_NaN();

    // The timestamp in seconds (TRC milliseconds converted, a date as seconds
    // since 1970), read from `time` when first asked for and kept for those
    // who ask again: whoever sets `time` or `timeUnit` of a frame read before
    // calls ForgetSeconds() (a frame is not read by two threads at once).
    // 0 when there is none.
    double Seconds() const noexcept {
        if (!secondsKept) {
            keptSeconds = ReadSeconds();
            secondsKept = true;
        }
        return keptSeconds;
    }
    void ForgetSeconds() noexcept { secondsKept = false; }
    double ReadSeconds() const noexcept;  // read from `time` every time

    mutable double keptSeconds = 0;
    mutable bool secondsKept = false;
};

struct LogLine {
    LineKind kind = LineKind::Empty;
    LogFormat format = LogFormat::None;  // the format recognised, or the one an Other
                                         // line resembles (None when it resembles none)
    CanFrame frame;                      // valid when kind == Frame
    // For Other, why, in one line of printable ASCII: e.g. "candump screen: length [8]
    // disagrees with 7 data bytes", or "not a CAN frame or a known log line".
    std::string_view reason;
};

// The facts a format declares in a header line, which hold for the lines
// after it: the only state carried from one line to the next.
struct HeaderFacts {
    bool ascHex = true;                 // ASC `base hex` (default) or `base dec`
    bool ascRelative = false;           // ASC `timestamps relative`
    std::uint8_t trcVersion = 0;        // TRC $FILEVERSION as major*10+minor, 0 if none yet
    std::array<char, 16> trcColumns{};  // TRC 2.x $COLUMNS letters, in order
    std::uint8_t trcColumnCount = 0;
    // TRC `$STARTTIME`, ASC `date`: as CanFrame::startWallClock.
    double startWallClock = std::numeric_limits<double>::quiet_NaN();
};

class LogLineRecogniser {
public:
    // Forgets the header facts of the previous input.
    void Reset() noexcept;

    // `line` is one line without its line ending ("\n" or "\r\n"). Any bytes,
    // NUL included, are allowed.
    LogLine Recognise(std::string_view line) noexcept;

private:
    HeaderFacts facts_;
    std::array<char, 160> reason_{};  // room for a reason that names numbers
};

}  // namespace varnock::cli
