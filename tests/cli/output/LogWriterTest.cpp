#include "output/LogWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "FilledNames.h"
#include "TestEnvironment.h"
#include "analysis/Filter.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LogLine Frame(std::uint32_t id, std::initializer_list<std::uint8_t> data = {}) {
    LogLine line;
    line.kind = LineKind::Frame;
    line.format = LogFormat::CandumpLog;
    line.frame.id = id;
    line.frame.extended = true;
    line.frame.len = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), line.frame.data.begin());
    return line;
}

LogLine Kind(LineKind kind) {
    LogLine line;
    line.kind = kind;
    return line;
}

struct Input {
    std::string_view Body;
    std::string_view Ending;
    LogLine Recognised;
};

// What the writer makes of the lines of one input named `file`.
std::string Write(OutputStyle style, const std::vector<Input>& lines,
                  const FrameFilter& filter = {}, std::string_view file = "bus.log") {
    std::string sink;
    OutputBuffer out(sink);
    LogWriter writer(out, style, Names(), filter);
    writer.Begin();
    writer.BeginInput(file);
    std::uint64_t number = 1;
    for (const Input& line : lines) {
        writer.Line(InputLine{line.Body, line.Ending}, number++, line.Recognised);
    }
    out.Flush();
    return sink;
}

TEST(LogWriterTest, TextKeepsEveryLineAndAnnotatesFrames) {
    LogLine eleven = Frame(0x123, {0x11});
    eleven.frame.extended = false;
    LogLine error = Frame(0x04, {0, 0, 0, 0, 0, 0, 0, 0});
    error.frame.error = true;
    const std::vector<Input> lines = {
        {"(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF", "\r\n", Frame(0x0CF00400)},
        {"# a comment", "\n", Kind(LineKind::Comment)},
        {"  can0  18EA21F9   [3]  00 EE 00", "\n", Frame(0x18EA21F9)},
        {"", "\n", Kind(LineKind::Empty)},
        {"(1.0) can1 18E90000#", "\n", Frame(0x18E90000)},  // PGN 59648 has no name
        {"(1.1) can1 123#11", "\r\n", eleven},
        {"garbage ; pri 9", "\n", Kind(LineKind::Other)},
        {"(1.2) can1 20000004#0000000000000000", "\n", error},
        {"18FEF100", "", Frame(0x18FEF100)},
    };
    EXPECT_EQ(Write(OutputStyle::Text, lines),
              "(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF ; pri 3 PGN 61444 (0xF004) SA "
              "0x00 (0) DA global  Electronic Engine Controller 1\r\n"
              "# a comment\n"
              "  can0  18EA21F9   [3]  00 EE 00 ; pri 6 PGN 59904 (0xEA00) SA 0xF9 (249) DA 0x21 "
              "(33)  Request\n"
              "\n"
              "(1.0) can1 18E90000# ; pri 6 PGN 59648 (0xE900) SA 0x00 (0) DA 0x00 (0)\n"
              "(1.1) can1 123#11 ; 11-bit identifier 123, not J1939\r\n"
              "garbage ; pri 9\n"
              "(1.2) can1 20000004#0000000000000000 ; error frame, not J1939\n"
              "18FEF100 ; pri 6 PGN 65265 (0xFEF1) SA 0x00 (0) DA global  Cruise "
              "Control/Vehicle Speed");
}

TEST(LogWriterTest, JsonRecordsForJ1939FramesOnly) {
    LogLine data = Frame(0x18EA21F9, {0x00, 0xEE, 0x00});
    data.frame.time = "1634254884.935126";
    data.frame.timeBase = TimeBase::Absolute;
    data.frame.iface = "can1";
    data.frame.dir = Direction::Rx;
    LogLine remote = Frame(0x18EA00F9);
    remote.frame.remote = true;
    remote.frame.len = 3;
    remote.frame.dir = Direction::Tx;
    LogLine bare = Frame(0x0CF00400);
    bare.frame.hasData = false;
    LogLine fd = Frame(0x19FE1000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFF});
    fd.frame.fd = true;
    fd.frame.time = "5584.458";
    fd.frame.timeBase = TimeBase::Absolute;
    LogLine eleven = Frame(0x123, {0x11});
    eleven.frame.extended = false;
    LogLine error = Frame(0x04);
    error.frame.error = true;

    const std::vector<Input> lines = {
        {"data", "\n", data},     {"comment", "\n", Kind(LineKind::Comment)},
        {"remote", "\n", remote}, {"bare", "\r\n", bare},
        {"eleven", "\n", eleven}, {"error", "\n", error},
        {"fd", "", fd},
    };
    EXPECT_EQ(
        Write(OutputStyle::Json, lines, {}, "logs/\"day\"\\1.log"),
        R"({"file":"logs/\"day\"\\1.log","line":1,"time":"1634254884.935126","iface":"can1",)"
        R"("dir":"Rx","id":"18EA21F9","priority":6,"edp":0,"dp":0,"pf":234,"ps":33,"sa":249,)"
        R"("da":33,"pgn":59904,"name":"Request","len":3,"data":"00EE00","remote":false,)"
        R"("fd":false,"seconds":1634254884.935126})"
        "\n"
        R"({"file":"logs/\"day\"\\1.log","line":3,"time":null,"iface":null,"dir":"Tx",)"
        R"("id":"18EA00F9","priority":6,"edp":0,"dp":0,"pf":234,"ps":0,"sa":249,"da":0,)"
        R"("pgn":59904,"name":"Request","len":3,"data":null,"remote":true,"fd":false,)"
        R"("seconds":null})"
        "\n"
        R"({"file":"logs/\"day\"\\1.log","line":4,"time":null,"iface":null,"dir":null,)"
        R"("id":"0CF00400","priority":3,"edp":0,"dp":0,"pf":240,"ps":4,"sa":0,"da":null,)"
        R"("pgn":61444,"name":"Electronic Engine Controller 1","len":null,"data":null,)"
        R"("remote":false,"fd":false,"seconds":null})"
        "\n"
        R"({"file":"logs/\"day\"\\1.log","line":7,"time":"5584.458","iface":null,"dir":null,)"
        R"("id":"19FE1000","priority":6,"edp":0,"dp":1,"pf":254,"ps":16,"sa":0,"da":null,)"
        R"("pgn":130576,"name":"Small Craft Status","len":12,"data":"0102030405060708090A0BFF",)"
        R"("remote":false,"fd":true,"seconds":5584.458})"
        "\n");
}

TEST(LogWriterTest, CsvHasAHeaderAndEmptyFieldsForNull) {
    LogLine data = Frame(0x18FEE500, {0xAB});
    data.frame.time = "1.5";
    data.frame.timeBase = TimeBase::Absolute;
    data.frame.iface = "can,1";
    LogLine remote = Frame(0x18EA00F9);
    remote.frame.remote = true;
    remote.frame.len = 3;
    EXPECT_EQ(Write(OutputStyle::Csv, {{"a", "\n", data}, {"b", "\n", remote}}, {}, "a,b.log"),
              "file,line,time,iface,dir,id,priority,edp,dp,pf,ps,sa,da,pgn,name,len,data,remote,"
              "fd,seconds\n"
              "\"a,b.log\",1,1.5,\"can,1\",,18FEE500,6,0,0,254,229,0,,65253,\"Engine Hours, "
              "Revolutions\",1,AB,false,false,1.5\n"
              "\"a,b.log\",2,,,,18EA00F9,6,0,0,234,0,249,0,59904,Request,3,,true,false,\n");
}

// `seconds`, the last member: the time as a number on the input's axis.
TEST(LogWriterTest, SecondsOnTheInputsTimeAxis) {
    VARNOCK_SKIP_WITHOUT_TZ_RULES();
    const char* const savedTz = std::getenv("TZ");
    const std::string saved = savedTz != nullptr ? savedTz : "";
    SetEnvironment("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");  // Berlin's rule, no zone files needed
    // 2021-10-15 12:00:00 on the wall clock, 10:00 UTC.
    constexpr double kStart = 1634299200;
    const auto frame = [](LogFormat format, std::string_view time, TimeBase base,
                          TimeUnit unit = TimeUnit::Seconds, double start = kNaN) {
        LogLine line = Frame(0x0CF00400, {1});
        line.format = format;
        line.frame.time = time;
        line.frame.timeBase = base;
        line.frame.timeUnit = unit;
        line.frame.startWallClock = start;
        return line;
    };
    using enum LogFormat;
    constexpr auto kAbs = TimeBase::Absolute;
    constexpr auto kDelta = TimeBase::Delta;
    struct Case {
        LogLine Line;
        std::string_view Seconds;  // as JSON writes it
    };
    const Case cases[] = {
        // The number as written, leading zeros dropped.
        {frame(CandumpLog, "1634254884.935126", kAbs), "1634254884.935126"},
        {frame(CandumpLog, "0001.5", kAbs), "1.5"},
        {frame(CandumpScreen, "000.005001", kDelta), "0.005001"},  // -td and -tz: as written
        {frame(VectorAsc, "12.000000001", kAbs), "12.000000001"},
        // Dates and starts in the local time zone (CEST, +2 h), written with the
        // time's decimals, at least 6 and at most 9.
        {frame(CandumpScreen, "2021-10-15 12:34:56.123456", kAbs, TimeUnit::Date),
         "1634294096.123456"},
        {frame(CandumpScreen, "2021-10-15 12:34:56", kAbs, TimeUnit::Date), "1634294096.000000"},
        {frame(PcanTrc, "1.25", kAbs, TimeUnit::Milliseconds), "0.001250"},
        {frame(PcanTrc, "1.2345", kAbs, TimeUnit::Milliseconds), "0.0012345"},
        {frame(PcanTrc, "500.0", kAbs, TimeUnit::Milliseconds, kStart), "1634292000.500000"},
        {frame(VectorAsc, "0.25", kAbs, TimeUnit::Seconds, kStart), "1634292000.250000"},
        // ASC relative times summed from the start; a double holds no more
        // than microseconds of a time since 1970.
        {frame(VectorAsc, "0.5", kDelta, TimeUnit::Seconds, kStart), "1634292000.500000"},
        {frame(VectorAsc, "0.000000125", kDelta, TimeUnit::Seconds, kStart), "1634292000.500000"},
        {frame(VectorAsc, "0.249999875", kDelta), "0.750000000"},
        // No time, or none that fits a row: null.
        {frame(CandumpLog, "", TimeBase::None), "null"},
        {frame(CandumpLog, "1.0000000000000000000000000000000", kAbs), "null"},
    };
    std::vector<Input> lines;
    std::string wanted;
    std::string wantedCsv;
    for (const Case& c : cases) {
        lines.push_back({"x", "\n", c.Line});
        wanted += std::string(",\"seconds\":") + std::string(c.Seconds) + "}\n";
        wantedCsv += "," + std::string(c.Seconds == "null" ? "" : c.Seconds) + "\n";
    }
    // A frame that is not written still counts for the sums.
    LogLine eleven = frame(VectorAsc, "1", kDelta);
    eleven.frame.extended = false;
    lines.push_back({"eleven", "\n", eleven});
    lines.push_back({"x", "\n", frame(VectorAsc, "1", kDelta)});
    wanted += ",\"seconds\":2.750000}\n";
    wantedCsv += ",2.750000\n";

    std::string json = Write(OutputStyle::Json, lines);
    std::string seconds;
    for (std::size_t at = 0; (at = json.find(",\"seconds\":", at)) != std::string::npos;) {
        const std::size_t end = json.find('\n', at) + 1;
        seconds += json.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(seconds, wanted);
    const std::string csv = Write(OutputStyle::Csv, lines);
    std::string fields;
    for (std::size_t at = csv.find('\n') + 1; at < csv.size();) {
        const std::size_t end = csv.find('\n', at) + 1;
        const std::size_t comma = csv.rfind(',', end - 1);
        fields += csv.substr(comma, end - comma);
        at = end;
    }
    EXPECT_EQ(fields, wantedCsv);
    if (savedTz != nullptr) {
        SetEnvironment("TZ", saved.c_str());
    } else {
        UnsetEnvironment("TZ");
    }
}

// Log texts longer than a record's inline room go through the buffer whole.
TEST(LogWriterTest, LongLogTextsAreWrittenWhole) {
    const std::string time(3000, '7');
    const std::string file = std::string(5000, 'd') + "\n.log";
    LogLine data = Frame(0x0CF00400, {1});
    data.frame.time = time;
    data.frame.iface = "\xFF";
    const std::string json = Write(OutputStyle::Json, {{"x", "\n", data}}, {}, file);
    EXPECT_NE(json.find("{\"file\":\"" + std::string(5000, 'd') + "\\n.log\",\"line\":1,"),
              std::string::npos);
    EXPECT_NE(json.find(",\"time\":\"" + time + "\",\"iface\":\"\\ufffd\",\"dir\":null,"),
              std::string::npos);
    const std::string csv = Write(OutputStyle::Csv, {{"x", "\n", data}}, {}, file);
    EXPECT_NE(csv.find("\n\"" + file + "\",1," + time + ",\xEF\xBF\xBD,,0CF00400,"),
              std::string::npos);
}

TEST(LogWriterTest, FiltersKeepOnlyMatchingFrames) {
    LogLine eleven = Frame(0x123);
    eleven.frame.extended = false;
    const std::vector<Input> lines = {
        {"EEC1 from 0x00", "\n", Frame(0x0CF00400)},
        {"Request to 0x21 from 0xF9", "\n", Frame(0x18EA21F9)},
        {"Request to 0xFF from 0x00", "\n", Frame(0x18EAFF00)},
        {"comment", "\n", Kind(LineKind::Comment)},
        {"eleven", "\n", eleven},
        {"unknown", "\n", Kind(LineKind::Other)},
    };
    struct FilterCase {
        std::vector<std::int32_t> Pgns;
        std::vector<std::uint8_t> Sources;
        std::vector<std::uint8_t> Destinations;
        std::vector<std::string_view> Kept;
    };
    const FilterCase cases[] = {
        {{59904}, {}, {}, {"Request to 0x21 from 0xF9", "Request to 0xFF from 0x00"}},
        {{59904, 61444},
         {},
         {},
         {"EEC1 from 0x00", "Request to 0x21 from 0xF9", "Request to 0xFF from 0x00"}},
        {{}, {0x00}, {}, {"EEC1 from 0x00", "Request to 0xFF from 0x00"}},
        {{}, {}, {0x21}, {"Request to 0x21 from 0xF9"}},
        // 255 matches every frame that goes to all: PDU1 frames to 255 and every PDU2 frame.
        {{}, {}, {0xFF}, {"EEC1 from 0x00", "Request to 0xFF from 0x00"}},
        {{59904}, {0x00}, {}, {"Request to 0xFF from 0x00"}},
        {{61444}, {}, {0x21}, {}},
        {{65265}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        FrameFilter filter;
        for (const std::int32_t pgn : c.Pgns) filter.AddPgn(pgn);
        for (const std::uint8_t sa : c.Sources) filter.AddSourceAddress(sa);
        for (const std::uint8_t da : c.Destinations) filter.AddDestinationAddress(da);
        const std::string text = Write(OutputStyle::Text, lines, filter);
        std::vector<std::string_view> kept;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string_view line(text.data() + at, end - at);
            kept.push_back(line.substr(0, line.find(" ; ")));
            at = end + 1;
        }
        EXPECT_EQ(kept, c.Kept) << "case " << (&c - cases);
        // The same frames as records.
        const std::string json = Write(OutputStyle::Json, lines, filter);
        EXPECT_EQ(static_cast<std::size_t>(std::count(json.begin(), json.end(), '\n')),
                  c.Kept.size());
    }
}

// The annotation of an identifier is the same whatever identifiers came
// before it, however many there are.
TEST(LogWriterTest, AnnotationsDoNotDependOnTheIdentifiersBefore) {
    std::vector<std::uint32_t> ids;
    std::uint32_t state = 12345;
    for (int i = 0; i < 5000; ++i) {
        state = state * 1664525u + 1013904223u;
        ids.push_back(state & 0x1FFFFFFF);
        if (i % 3 == 0) {
            const std::uint32_t again = ids[ids.size() / 2];
            ids.push_back(again);
        }
    }
    const auto annotations = [&](const std::vector<std::uint32_t>& order) {
        std::vector<Input> lines;
        for (const std::uint32_t id : order) lines.push_back({"x", "\n", Frame(id)});
        const std::string text = Write(OutputStyle::Text, lines);
        std::map<std::uint32_t, std::string> byId;
        std::size_t at = 0;
        for (const std::uint32_t id : order) {
            const std::size_t end = text.find('\n', at);
            const std::string annotation = text.substr(at, end - at);
            const auto [place, fresh] = byId.emplace(id, annotation);
            EXPECT_EQ(place->second, annotation) << std::hex << id;
            at = end + 1;
        }
        return byId;
    };
    std::vector<std::uint32_t> reversed(ids.rbegin(), ids.rend());
    EXPECT_EQ(annotations(ids), annotations(reversed));
}

// Every name fits the room an identifier's text has in the cache.
TEST(LogWriterTest, EveryNameFitsTheIdentifierTextRoom) {
    for (const PgnNameEntry& entry : NamedPgns()) {
        EXPECT_LE(IdFieldsRoom(entry.Name), IdTextCache::kRoom) << entry.Pgn;
    }
}

// Pieces of an overlong line pass through in text and make no record.
TEST(LogWriterTest, PiecesPassThroughTextOnly) {
    for (const OutputStyle style : {OutputStyle::Text, OutputStyle::Json}) {
        std::string sink;
        OutputBuffer out(sink);
        LogWriter writer(out, style, Names(), FrameFilter{});
        writer.BeginInput("-");
        writer.Piece(InputLine{"0CF00400#11", {}, true, false}, 1);
        writer.Piece(InputLine{"22", "\r\n", true, true}, 1);
        out.Flush();
        EXPECT_EQ(sink, style == OutputStyle::Text ? "0CF00400#1122\r\n" : "");
    }
}

}  // namespace
}  // namespace varnock::cli
