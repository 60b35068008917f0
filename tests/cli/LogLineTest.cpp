#include "LogLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "varnock/IdentifierCodec.h"

namespace varnock::cli {
namespace {

using namespace std::string_view_literals;

// What a line that holds a frame must give. Fields left out are those of a
// frame with no flags, no data, no timestamp, interface or direction.
struct FrameCase {
    std::string_view line{};
    LogFormat format{};
    std::uint32_t id = 0;
    bool extended = true;
    bool error = false;
    bool remote = false;
    bool fd = false;
    bool hasData = true;
    unsigned len = 0;
    std::string_view data{};  // the data bytes in hex
    std::string_view time{};
    std::string_view iface{};
    Direction dir = Direction::None;
    TimeBase timeBase = TimeBase::None;
    double seconds = 0;
};

std::string Hex(const CanFrame& frame) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned i = 0; i < frame.len && !frame.remote; ++i) {
        text += kDigits[frame.data[i] >> 4];
        text += kDigits[frame.data[i] & 15];
    }
    return text;
}

bool Within(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

void ExpectFrame(LogLineRecogniser& recogniser, const FrameCase& want) {
    SCOPED_TRACE(want.line);
    const LogLine got = recogniser.Recognise(want.line);
    ASSERT_EQ(got.kind, LineKind::Frame) << got.reason;
    EXPECT_EQ(got.format, want.format);
    const CanFrame& f = got.frame;
    EXPECT_EQ(f.id, want.id) << std::hex << f.id;
    EXPECT_EQ(f.extended, want.extended);
    EXPECT_EQ(f.error, want.error);
    EXPECT_EQ(f.remote, want.remote);
    EXPECT_EQ(f.fd, want.fd);
    EXPECT_EQ(f.hasData, want.hasData);
    EXPECT_EQ(f.len, want.len);
    EXPECT_EQ(Hex(f), want.data);
    EXPECT_EQ(f.time, want.time);
    EXPECT_EQ(f.iface, want.iface);
    EXPECT_TRUE(Within(f.time, want.line) && Within(f.iface, want.line));
    EXPECT_EQ(f.dir, want.dir);
    EXPECT_EQ(f.timeBase, want.timeBase);
    EXPECT_NEAR(f.Seconds(), want.seconds, 1e-7);
    EXPECT_TRUE(got.reason.empty());
}

void ExpectFrames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
        LogLineRecogniser recogniser;
        ExpectFrame(recogniser, c);
    }
}

void ExpectKind(LogLineRecogniser& recogniser, std::string_view line, LineKind kind,
                LogFormat format = LogFormat::None) {
    SCOPED_TRACE(line);
    const LogLine got = recogniser.Recognise(line);
    EXPECT_EQ(got.kind, kind) << got.reason;
    EXPECT_EQ(got.format, format);
}

constexpr auto kLog = LogFormat::CandumpLog;
constexpr auto kScreen = LogFormat::CandumpScreen;
constexpr auto kTrc = LogFormat::PcanTrc;
constexpr auto kAsc = LogFormat::VectorAsc;
constexpr auto kAbsolute = TimeBase::Absolute;
constexpr auto kDelta = TimeBase::Delta;
constexpr auto kRx = Direction::Rx;
constexpr auto kTx = Direction::Tx;

TEST(LogLineTest, CandumpLogFormat) {
    ExpectFrames({
        {.line = "(1634254884.935126) can1 0CF00100#FFFFFFFF00FFFFFF",
         .format = kLog,
         .id = 0x0CF00100,
         .len = 8,
         .data = "FFFFFFFF00FFFFFF",
         .time = "1634254884.935126",
         .iface = "can1",
         .timeBase = kAbsolute,
         .seconds = 1634254884.935126},
        {.line = "(1634254884.935126) can1 18EA00F9#R",
         .format = kLog,
         .id = 0x18EA00F9,
         .remote = true,
         .time = "1634254884.935126",
         .iface = "can1",
         .timeBase = kAbsolute,
         .seconds = 1634254884.935126},
        {.line = "(1634254885.000001) vcan0 18EA00F9#R3 T",
         .format = kLog,
         .id = 0x18EA00F9,
         .remote = true,
         .len = 3,
         .time = "1634254885.000001",
         .iface = "vcan0",
         .dir = kTx,
         .timeBase = kAbsolute,
         .seconds = 1634254885.000001},
        {.line = "(0.5) can0 0CF00400##1112233445566778899AABBCC",
         .format = kLog,
         .id = 0x0CF00400,
         .fd = true,
         .len = 12,
         .data = "112233445566778899AABBCC",
         .time = "0.5",
         .iface = "can0",
         .timeBase = kAbsolute,
         .seconds = 0.5},
        {.line = "(1.000000) can0 18FEF1FE#",
         .format = kLog,
         .id = 0x18FEF1FE,
         .time = "1.000000",
         .iface = "can0",
         .timeBase = kAbsolute,
         .seconds = 1},
        {.line = "(1.000000) can0 20000004#0004000000000000 R",
         .format = kLog,
         .id = 0x4,
         .error = true,
         .len = 8,
         .data = "0004000000000000",
         .time = "1.000000",
         .iface = "can0",
         .dir = kRx,
         .timeBase = kAbsolute,
         .seconds = 1},
        {.line = "(1.000000) can0 7DF#0201",
         .format = kLog,
         .id = 0x7DF,
         .extended = false,
         .len = 2,
         .data = "0201",
         .time = "1.000000",
         .iface = "can0",
         .timeBase = kAbsolute,
         .seconds = 1},
        // As cansend takes it: no timestamp, no interface; bytes may be dotted.
        {.line = "18feF100#de.ad.be.ef",
         .format = kLog,
         .id = 0x18FEF100,
         .len = 4,
         .data = "DEADBEEF"},
        {.line = "\t(1.5)\tcan0\t18FEF100#1122334455667788_9\r",
         .format = kLog,
         .id = 0x18FEF100,
         .len = 8,
         .data = "1122334455667788",
         .time = "1.5",
         .iface = "can0",
         .timeBase = kAbsolute,
         .seconds = 1.5},
    });
}

TEST(LogLineTest, CandumpScreenOutput) {
    ExpectFrames({
        {.line = " (000.005001)  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF F5",
         .format = kScreen,
         .id = 0x18FEDF00,
         .len = 8,
         .data = "8AA0287D7DFFFFF5",
         .time = "000.005001",
         .iface = "can0",
         .timeBase = kDelta,
         .seconds = 0.005001},
        {.line = "  can0  18EA00F9   [3]  00 EE 00",
         .format = kScreen,
         .id = 0x18EA00F9,
         .len = 3,
         .data = "00EE00",
         .iface = "can0"},
        {.line = "  can0  18EA00F9   [3]  remote request",
         .format = kScreen,
         .id = 0x18EA00F9,
         .remote = true,
         .len = 3,
         .iface = "can0"},
        {.line = " (1634254884.935126)  can1  0CF00400   [8]  F0 7D 7D 00 00 00 F0 7D",
         .format = kScreen,
         .id = 0x0CF00400,
         .len = 8,
         .data = "F07D7D000000F07D",
         .time = "1634254884.935126",
         .iface = "can1",
         .timeBase = kAbsolute,
         .seconds = 1634254884.935126},
        // -tA: the date is UTC.
        {.line = " (2021-10-15 12:34:56.123456)  can0  18FEF100   [2]  01 02",
         .format = kScreen,
         .id = 0x18FEF100,
         .len = 2,
         .data = "0102",
         .time = "2021-10-15 12:34:56.123456",
         .iface = "can0",
         .timeBase = kAbsolute,
         .seconds = 1634301296.123456},
        // -x and -a columns; CAN FD lengths in two digits.
        {.line = " (000.000000)  can0  RX - -  18FEF100   [2]  41 20   'A '",
         .format = kScreen,
         .id = 0x18FEF100,
         .len = 2,
         .data = "4120",
         .time = "000.000000",
         .iface = "can0",
         .dir = kRx,
         .timeBase = kDelta},
        {.line = "  can1  TX B E  0CF00400  [12]  00 01 02 03 04 05 06 07 08 09 0A 0B",
         .format = kScreen,
         .id = 0x0CF00400,
         .fd = true,
         .len = 12,
         .data = "000102030405060708090A0B",
         .iface = "can1",
         .dir = kTx},
        {.line = "  can0  20000080   [8]  00 00 00 00 00 00 00 00   ERRORFRAME",
         .format = kScreen,
         .id = 0x80,
         .error = true,
         .len = 8,
         .data = "0000000000000000",
         .iface = "can0"},
        {.line = "  can0  123   [0]",
         .format = kScreen,
         .id = 0x123,
         .extended = false,
         .iface = "can0"},
    });
}

TEST(LogLineTest, OldCandumpFormAndBareIdentifier) {
    ExpectFrames({
        {.line = "<0x18eeff01> [8] 05 a0 be 00 00 ff ff ff",
         .format = LogFormat::CandumpOld,
         .id = 0x18EEFF01,
         .len = 8,
         .data = "05A0BE0000FFFFFF"},
        {.line = "can0  <0x123> [1] 7f",
         .format = LogFormat::CandumpOld,
         .id = 0x123,
         .extended = false,
         .len = 1,
         .data = "7F",
         .iface = "can0"},
        {.line = "18FEF100", .format = LogFormat::BareId, .id = 0x18FEF100, .hasData = false},
        {.line = "  0x0cf00400 \t",
         .format = LogFormat::BareId,
         .id = 0x0CF00400,
         .hasData = false},
    });
}

TEST(LogLineTest, PcanTraceFileVersionsAndColumns) {
    LogLineRecogniser r;
    ExpectKind(r, ";$FILEVERSION=1.1", LineKind::Header, kTrc);
    ExpectKind(r, ";   Message Number", LineKind::Comment);
    ExpectFrame(r, {.line = "     1)      1841.0  Rx     18EEFF00  8  FF 02 A1 01 00 00 00 10",
                    .format = kTrc,
                    .id = 0x18EEFF00,
                    .len = 8,
                    .data = "FF02A10100000010",
                    .time = "1841.0",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 1.841});
    ExpectFrame(r, {.line = "     2)      1842.3  Tx         0300  2  RTR",
                    .format = kTrc,
                    .id = 0x300,
                    .extended = false,
                    .remote = true,
                    .len = 2,
                    .time = "1842.3",
                    .dir = kTx,
                    .timeBase = kAbsolute,
                    .seconds = 1.8423});
    ExpectKind(r, "     3)      1843.2  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY",
               LineKind::Header, kTrc);
    // 1.3 names the bus and has a reserved column.
    ExpectFrame(r, {.line = "     4)      1844.0 1  Rx    18FEF100 -  1  7F",
                    .format = kTrc,
                    .id = 0x18FEF100,
                    .len = 1,
                    .data = "7F",
                    .time = "1844.0",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 1.844});

    // 2.0 declares its columns; the DLC column `l` of a CAN FD frame counts 9 as 12 bytes.
    ExpectKind(r, ";$FILEVERSION=2.0", LineKind::Header, kTrc);
    ExpectKind(r, ";$STARTTIME=44484.5466419444", LineKind::Header, kTrc);
    ExpectKind(r, ";$COLUMNS=N,O,T,I,d,l,D", LineKind::Header, kTrc);
    ExpectFrame(r, {.line = "    253      5584.458 DT 18EEFF00 Rx 8  FF 02 A1 01 00 00 00 10 ",
                    .format = kTrc,
                    .id = 0x18EEFF00,
                    .len = 8,
                    .data = "FF02A10100000010",
                    .time = "5584.458",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 5.584458});
    ExpectFrame(r, {.line = "    254      5585.000 FD     0123 Tx 9  00 01 02 03 04 05 06 07 08 09 "
                            "0A 0B",
                    .format = kTrc,
                    .id = 0x123,
                    .extended = false,
                    .fd = true,
                    .len = 12,
                    .data = "000102030405060708090A0B",
                    .time = "5585.000",
                    .dir = kTx,
                    .timeBase = kAbsolute,
                    .seconds = 5.585});
    ExpectFrame(r, {.line = "    255      5586.100 RR 18EA00F9 Rx 3",
                    .format = kTrc,
                    .id = 0x18EA00F9,
                    .remote = true,
                    .len = 3,
                    .time = "5586.100",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 5.5861});
    for (const char* event : {"ER", "EC", "ST", "EV"}) {
        ExpectKind(r,
                   "    256      5587.000 " + std::string(event) + " 00000000 Rx 5  01 02 03 04 05",
                   LineKind::Header, kTrc);
    }

    // A new file version forgets the columns: 2.1's own order holds until it declares one.
    ExpectKind(r, ";$FILEVERSION=2.1", LineKind::Header, kTrc);
    ExpectFrame(r, {.line = "      6      5999.000 DT 1 18FEF100 Rx - 1  AA",
                    .format = kTrc,
                    .id = 0x18FEF100,
                    .len = 1,
                    .data = "AA",
                    .time = "5999.000",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 5.999});
    // 2.1 in an order of its own: the columns decide which token is which.
    ExpectKind(r, ";$COLUMNS=N,O,T,B,d,I,R,L,D", LineKind::Header, kTrc);
    ExpectFrame(r, {.line = "      7      6000.250 BI 2 Tx 18FEF100 - 16  00 11 22 33 44 55 66 77 "
                            "88 99 AA BB CC DD EE FF",
                    .format = kTrc,
                    .id = 0x18FEF100,
                    .fd = true,
                    .len = 16,
                    .data = "00112233445566778899AABBCCDDEEFF",
                    .time = "6000.250",
                    .iface = "2",
                    .dir = kTx,
                    .timeBase = kAbsolute,
                    .seconds = 6.00025});

    // Columns without an identifier hold no frame.
    ExpectKind(r, ";$COLUMNS=N,O,T,B,d,R,L,D", LineKind::Header, kTrc);
    const LogLine noId = r.Recognise("      8      6000.500 DT 1 Rx - 1  AA");
    EXPECT_EQ(noId.kind, LineKind::Other);
    EXPECT_EQ(noId.reason, "PCAN trace: the columns declared name no identifier I");
}

TEST(LogLineTest, PcanTraceWithoutHeader) {
    // A fragment of a trace: the layout is told by the tokens.
    ExpectFrames({
        {.line = "    253      5584.458 DT 18EEFF00 Rx 8  FF 02 A1 01 00 00 00 10",
         .format = kTrc,
         .id = 0x18EEFF00,
         .len = 8,
         .data = "FF02A10100000010",
         .time = "5584.458",
         .dir = kRx,
         .timeBase = kAbsolute,
         .seconds = 5.584458},
        {.line = "    253      5584.458 DT 1 18EEFF00 Rx - 2  FF 02",
         .format = kTrc,
         .id = 0x18EEFF00,
         .len = 2,
         .data = "FF02",
         .time = "5584.458",
         .iface = "1",
         .dir = kRx,
         .timeBase = kAbsolute,
         .seconds = 5.584458},
        {.line = "     1)      1841  0001  1  00",
         .format = kTrc,
         .id = 0x1,
         .extended = false,
         .len = 1,
         .data = "00",
         .time = "1841",
         .timeBase = kAbsolute,
         .seconds = 1.841},
    });
}

TEST(LogLineTest, VectorAscFile) {
    LogLineRecogniser r;
    for (std::string_view header :
         {"date Fri Oct 15 12:34:56.123 pm 2021"sv, "base hex  timestamps absolute"sv,
          "internal events logged"sv, "// version 9.0.0"sv, "Begin Triggerblock Fri Oct 15 2021"sv,
          "   0.000000 Start of measurement"sv, "   0.000000 1  ErrorFrame"sv,
          "   1.000000 Statistic: D 0 R 0 XD 0 XR 0 E 0 O 0 B 0.00%"sv,
          "   1.000100 1  18FEF100x       TxRq d 0"sv, "End TriggerBlock"sv}) {
        ExpectKind(r, header, LineKind::Header, kAsc);
    }
    ExpectFrame(r, {.line = "   0.000622 1  CF00300x        Rx   d 8 DF 00 00 FF FF FF FF FF",
                    .format = kAsc,
                    .id = 0x0CF00300,
                    .len = 8,
                    .data = "DF0000FFFFFFFFFF",
                    .time = "0.000622",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 0.000622});
    ExpectFrame(r, {.line = "   0.001000 2  7df             Tx   d 2 02 01  Length = 228000 "
                            "BitCount = 117 ID = 2015",
                    .format = kAsc,
                    .id = 0x7DF,
                    .extended = false,
                    .len = 2,
                    .data = "0201",
                    .time = "0.001000",
                    .iface = "2",
                    .dir = kTx,
                    .timeBase = kAbsolute,
                    .seconds = 0.001});
    ExpectFrame(r, {.line = "   0.002000 1  18EA00F9x       Rx   r 3",
                    .format = kAsc,
                    .id = 0x18EA00F9,
                    .remote = true,
                    .len = 3,
                    .time = "0.002000",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 0.002});
    ExpectFrame(r, {.line = "   2.501000 CANFD   1 Rx        18FEF100x  EEC1  1 0 9 12 00 01 02 "
                            "03 04 05 06 07 08 09 0a 0b   102203   133 303000 e0006659",
                    .format = kAsc,
                    .id = 0x18FEF100,
                    .fd = true,
                    .len = 12,
                    .data = "000102030405060708090A0B",
                    .time = "2.501000",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 2.501});
    // A classic frame logged as a CAN FD event: its flags lack EDL (0x1000).
    ExpectFrame(r, {.line = "   2.600000 CANFD   1 Tx   CF00400x  0 0 2  2 11 22   102203   133 "
                            "0 e0006659",
                    .format = kAsc,
                    .id = 0x0CF00400,
                    .len = 2,
                    .data = "1122",
                    .time = "2.600000",
                    .iface = "1",
                    .dir = kTx,
                    .timeBase = kAbsolute,
                    .seconds = 2.6});

    // `base dec`: identifiers and data in decimal; `relative`: delta times.
    ExpectKind(r, "base dec  timestamps relative", LineKind::Header, kAsc);
    ExpectFrame(r, {.line = "   0.000622 1  217056000x  Rx   d 3 223 0 255",
                    .format = kAsc,
                    .id = 0x0CF00300,
                    .len = 3,
                    .data = "DF00FF",
                    .time = "0.000622",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kDelta,
                    .seconds = 0.000622});
    ExpectKind(r, "   0.000622 1  CF00300x  Rx   d 0", LineKind::Other, LogFormat::None);
    ExpectFrame(r, {.line = "   0.1 1  100x  Rx   d 0",
                    .format = kAsc,
                    .id = 100,
                    .time = "0.1",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kDelta,
                    .seconds = 0.1});

    // The next input starts from the defaults again.
    r.Reset();
    ExpectFrame(r, {.line = "   0.1 1  100x  Rx   d 0",
                    .format = kAsc,
                    .id = 0x100,
                    .time = "0.1",
                    .iface = "1",
                    .dir = kRx,
                    .timeBase = kAbsolute,
                    .seconds = 0.1});
}

TEST(LogLineTest, ResetForgetsTheTraceColumns) {
    LogLineRecogniser r;
    ExpectKind(r, ";$FILEVERSION=2.1", LineKind::Header, kTrc);
    ExpectKind(r, ";$COLUMNS=N,O,T,I,B,d,R,L,D", LineKind::Header, kTrc);
    constexpr std::string_view kLine = "      9      7000.000 DT 18FEF100 3 Rx - 1  AA";
    const LogLine declared = r.Recognise(kLine);
    EXPECT_EQ(declared.frame.id, 0x18FEF100u);
    EXPECT_EQ(declared.frame.iface, "3");
    r.Reset();
    // The default 2.1 order reads 18FEF100 as the bus and 3 as the identifier.
    const LogLine guessed = r.Recognise(kLine);
    EXPECT_EQ(guessed.frame.id, 0x3u);
    EXPECT_EQ(guessed.frame.iface, "18FEF100");
}

TEST(LogLineTest, CommentsAndEmptyLines) {
    LogLineRecogniser r;
    ExpectKind(r, "", LineKind::Empty);
    ExpectKind(r, " \t \r", LineKind::Empty);
    ExpectKind(r, "# candump log of a 2018 tractor", LineKind::Comment);
    ExpectKind(r, "   ;$FILEVERSIONS are headers, but not this", LineKind::Comment);
    ExpectKind(r, "; 18FEF100", LineKind::Comment);
    ExpectKind(r, "// an ASC comment", LineKind::Comment);
    ExpectKind(r, "\tcontroller-problem{rx-error-warning}", LineKind::Header, kScreen);
}

struct OtherCase {
    std::string_view line{};
    LogFormat format{};
    std::string_view reason;
};

TEST(LogLineTest, LinesThatLookLikeAFormatButHoldNoFrame) {
    const std::vector<OtherCase> cases = {
        {"(1634254884.935126) can1 18FEF10#1122", kLog,
         "candump log: identifier 18FEF10 has 7 hex digits, not 3 or 8"},
        {"(1634254884.935126) can1 18FEF1000#1122", kLog,
         "candump log: identifier 18FEF1000 has 9 hex digits, not 3 or 8"},
        {"(1634254884.935126) can1 18FEF100#112", kLog, "candump log: odd number of data digits"},
        {"(1634254884.935126) can1 18FEF100#112233445566778899", kLog,
         "candump log: 9 data bytes in a classic frame, more than 8"},
        {"can1 18FEF100##1112233445566778899", kLog,
         "candump log: 9 data bytes is no CAN FD length"},
        {"can1 800#11", kLog, "candump log: identifier 800 is above 11 bits"},
        {"can1 40000000#11", kLog, "candump log: identifier 40000000 is above 29 bits"},
        {"can1 18EA00F9#R9", kLog, "candump log: remote length 9 is above 8"},
        {"can1 18FEF100#1122 X", kLog, "candump log: unexpected text after the frame"},
        {"(12:00) can1 18FEF100#11", kLog,
         "candump: timestamp (12:00) is neither seconds nor a date"},
        {"  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF", kScreen,
         "candump screen: length [8] disagrees with 7 data bytes"},
        {"  can0  18FEDF00   [2]  8A A0 28", kScreen,
         "candump screen: length [2] disagrees with 3 data bytes"},
        {"  can0  18FEDF00   [9]  8A A0 28 7D 7D FF FF F5 00", kScreen,
         "candump screen: length [9] is above 8"},
        {"  can0  18FEDF00  [13]  00", kScreen, "candump screen: length [13] is no CAN FD length"},
        {"  can0  18EA00F9   [03]  remote request", kScreen,
         "candump screen: a CAN FD length [03] on a remote request"},
        {"  can0  18FEDF00   [2]  8A A0C", kScreen,
         "candump screen: data byte A0C is not two hex digits"},
        {"  can0  1234   [1]  00", kScreen,
         "candump screen: identifier 1234 has 4 hex digits, not 3 or 8"},
        {"<0x18eeff01> [3] 05 a0", LogFormat::CandumpOld,
         "old candump: length [3] disagrees with 2 data bytes"},
        {"18FEF1000", LogFormat::BareId, "bare identifier 18FEF1000 has 9 hex digits, not 8"},
        {"0x18FEF1", LogFormat::BareId, "bare identifier 18FEF1 has 6 hex digits, not 8"},
        {"123", LogFormat::BareId, "bare identifier 123 has 3 hex digits, not 8"},
        {"FFFFFFFF", LogFormat::BareId, "bare identifier FFFFFFFF is above 29 bits"},
        {"     1)      1841.0  Rx     18EEF  8  FF", kTrc,
         "PCAN trace: identifier 18EEF has 5 hex digits, not 4 or fewer or 8"},
        {"     1)      1841.0  Rx     18EEFF00  8  FF 02", kTrc,
         "PCAN trace: length 8 disagrees with 2 data bytes"},
        {"     1)      1841.0  Rx     0800  0", kTrc,
         "PCAN trace: identifier 0800 is above 11 bits"},
        {"    253      5584.458 DT 1 18EEFF00 Rx - 9  00 01 02 03 04 05 06 07 08", kTrc,
         "PCAN trace: length 9 is above 8 in a classic frame"},
        {"    253      5584.458 XX 1 18EEFF00 Rx - 0", kTrc, "PCAN trace: unknown message type XX"},
        {"   0.000622 1  CF00300x        Rx   d 8 DF 00 00 FF FF FF FF", kAsc,
         "Vector ASC: DLC 8 disagrees with 7 data bytes"},
        {"   0.000622 1  18FEF1000x      Rx   d 0", kAsc,
         "Vector ASC: identifier 18FEF1000 has 9 hex digits, not 1 to 8"},
        {"   0.000622 1  CF00300         Rx   d 0", kAsc,
         "Vector ASC: identifier CF00300 is above 11 bits (no x marks it extended)"},
        {"   0.000622 1  CF00300x        Rx   d 1 D", kAsc,
         "Vector ASC: data byte D is not two hex digits"},
        {"base oct", kAsc, "Vector ASC: base oct is neither hex nor dec"},
        {";$COLUMNS=N,O,D,T", kTrc,
         "PCAN trace: columns N,O,D,T are not letters separated by commas, the data D last"},
        {"hello world", LogFormat::None, "not a CAN frame or a known log line"},
    };
    for (const OtherCase& c : cases) {
        SCOPED_TRACE(c.line);
        LogLineRecogniser r;
        const LogLine got = r.Recognise(c.line);
        EXPECT_EQ(got.kind, LineKind::Other);
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.reason, c.reason);
    }
}

// The properties every answer keeps, whatever the line.
void ExpectSound(LogLineRecogniser& r, std::string_view line) {
    const LogLine got = r.Recognise(line);
    EXPECT_EQ(got.kind == LineKind::Other, !got.reason.empty());
    EXPECT_LE(got.reason.size(), 160u);
    if (got.kind == LineKind::Frame) {
        const CanFrame& f = got.frame;
        EXPECT_LE(f.len, 64u);
        EXPECT_LT(f.id, f.extended ? 1u << 29 : 1u << 11);
        EXPECT_TRUE(Within(f.time, line) && Within(f.iface, line));
    }
}

TEST(LogLineTest, HostileBytes) {
    const std::vector<std::string_view> lines = {
        "\0"sv,
        "\0\0\0\0 can0 18FEF100#11"sv,
        "(1634254884.935126) can1 18FEF100#11\0"sv,
        "(1634254884.935126\0) can1 18FEF100#11"sv,
        "18FEF100\0"sv,
        "\xff\xfe\x80 \xc3\x28 \xed\xa0\x80"sv,
        "  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF \x01"sv,
        "   0.000622 1  CF00300x  Rx   d 2 DF \xff"sv,
        ";$COLUMNS=\xff,\0"sv,
        "("sv,
        "<"sv,
        "#"sv,
        ")"sv,
        "(1.0)"sv,
        "can0"sv,
        "  can0  18FEDF00   ["sv,
        "  can0  18FEDF00   [1]  41   '"sv,
    };
    for (const std::string_view line : lines) {
        SCOPED_TRACE(testing::PrintToString(std::string(line)));
        LogLineRecogniser r;
        EXPECT_NE(r.Recognise(line).kind, LineKind::Frame);
        ExpectSound(r, line);
    }
    // Every byte value alone, and after each kind of frame.
    const std::vector<std::string> frames = {
        "(1.0) can1 18FEF100#1122", "  can0  18FEDF00   [1]  8A", "18FEF100",
        "     1)      1841.0  Rx     18EEFF00  1  FF", "   0.5 1  CF00300x  Rx   d 1 DF"};
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        LogLineRecogniser r;
        ExpectSound(r, std::string_view(&c, 1));
        for (const std::string& frame : frames) ExpectSound(r, frame + c);
    }
}

TEST(LogLineTest, LongLinesAreNoFrames) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::vector<std::string> lines = {
        std::string(kMiB, 'A'),
        std::string(kMiB, '\0'),
        std::string("(").append(kMiB, '1') + ") can0 18FEF100#11",
        "can0 " + std::string(kMiB, 'F') + "#11",
        "can0 18FEF100#" + std::string(kMiB, 'F'),
        "  can0  18FEDF00   [8]" + std::string(kMiB, ' ') + "x",
        ";$COLUMNS=" + std::string(kMiB, 'N'),
        "   0.5 1  CF00300x  Rx   d 8" + std::string(kMiB, '0'),
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        LogLineRecogniser r;
        const LogLine got = r.Recognise(line);
        EXPECT_EQ(got.kind, LineKind::Other);
        ExpectSound(r, line);
    }
    // A frame may be followed by any number of blanks.
    LogLineRecogniser r;
    EXPECT_EQ(r.Recognise("18FEF100" + std::string(kMiB, ' ')).kind, LineKind::Frame);
}

// The identifier the recogniser reads is the one the core's codec splits:
// PGN 59904 Request (the codec keeps the destination 0x21 in the PGN's low
// byte), priority 6, from 0xF9, in every format.
TEST(LogLineTest, IdentifierAgreesWithTheCodec) {
    const std::vector<std::string_view> lines = {
        "(1634254884.935126) can1 18EA21F9#00EE00",
        "  can0  18EA21F9   [3]  00 EE 00",
        "<0x18ea21f9> [3] 00 ee 00",
        "0x18EA21F9",
        "     1)      1841.0  Rx     18EA21F9  3  00 EE 00",
        "    253      5584.458 DT 18EA21F9 Rx 3  00 EE 00",
        "   0.000622 1  18EA21F9x  Rx   d 3 00 EE 00",
    };
    for (const std::string_view line : lines) {
        SCOPED_TRACE(line);
        LogLineRecogniser r;
        const LogLine got = r.Recognise(line);
        ASSERT_EQ(got.kind, LineKind::Frame) << got.reason;
        ASSERT_TRUE(got.frame.extended);
        EXPECT_EQ(SplitCanId(static_cast<std::int32_t>(got.frame.id)),
                  (CanIdFields{0xEA21, 6, 0xF9}));
    }
}

}  // namespace
}  // namespace varnock::cli
