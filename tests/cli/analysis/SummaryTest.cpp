#include "analysis/Summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FilledNames.h"
#include "output/SummaryWriter.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

struct Sent {
    std::uint32_t Id;
    std::string_view Time;  // empty: none
    TimeBase Base = TimeBase::Absolute;
    LogFormat Format = LogFormat::CandumpLog;
    TimeUnit Unit = TimeUnit::Seconds;
    std::vector<std::uint8_t> Data = {};
    std::string_view Iface = {};
};

// A candump screen stamp (-td or -tz), an ASC relative time, a TRC offset.
Sent Short(std::uint32_t id, std::string_view time) {
    return {id, time, TimeBase::Delta, LogFormat::CandumpScreen};
}
Sent AscDelta(std::uint32_t id, std::string_view time) {
    return {id, time, TimeBase::Delta, LogFormat::VectorAsc};
}
Sent Trc(std::uint32_t id, std::string_view time) {
    return {id, time, TimeBase::Absolute, LogFormat::PcanTrc, TimeUnit::Milliseconds};
}

// The summary of the inputs, each a list of frames.
std::string Summarise(OutputStyle style, const std::vector<std::vector<Sent>>& inputs,
                      const FrameFilter& filter = {}) {
    SummaryBuilder summary(filter);
    for (const auto& frames : inputs) {
        summary.BeginInput("x");
        for (const Sent& sent : frames) {
            LogLine line;
            line.kind = LineKind::Frame;
            line.format = sent.Format;
            line.frame.id = sent.Id & 0x1FFFFFFF;
            line.frame.extended = sent.Id <= 0x1FFFFFFF;
            line.frame.time = sent.Time;
            line.frame.iface = sent.Iface;
            line.frame.timeBase = sent.Time.empty() ? TimeBase::None : sent.Base;
            line.frame.timeUnit = sent.Unit;
            std::copy(sent.Data.begin(), sent.Data.end(), line.frame.data.begin());
            line.frame.len = static_cast<std::uint8_t>(sent.Data.size());
            summary.Line(InputLine{}, 1, line);
        }
    }
    std::string sink;
    OutputBuffer out(sink);
    WriteSummary(out, style, summary, summary.Finish(), Names());
    out.Flush();
    return sink;
}

TEST(SummaryTest, RowsPerPgnAndSourceInEachStyle) {
    const std::vector<std::vector<Sent>> inputs = {
        {
            {0x18EA21F9, "10.000"},
            {0x0CF00400, "10.001"},
            {0x0CF00400, "10.011"},
            {0x18EA00F9, "10.020"},
            {0x0CF00400, "10.031"},
            {0x0CF00401, "10.022"},  // EEC1 from another source
        },
        {
            // A later input: its frames count, the gap between inputs does not.
            {0x0CF00400, "500.000"},
            {0x0CF00400, "500.015"},
            {0x18EAFFF9, ""},
        },
    };
    EXPECT_EQ(
        Summarise(OutputStyle::Json, inputs),
        R"({"iface":null,"pgn":59904,"sa":249,"transport":"single","frames":3,"incomplete":0,"name":"Request","das":[0,33,255],)"
        R"("first":"10.000","last":"10.020","first_seconds":10.000,"last_seconds":10.020,"period_ms":20.000,"period_min_ms":20.000,)"
        R"("period_max_ms":20.000,"went_back":0})"
        "\n"
        R"({"iface":null,"pgn":61444,"sa":0,"transport":"single","frames":5,"incomplete":0,"name":"Electronic Engine Controller 1","das":[],)"
        R"("first":"10.001","last":"500.015","first_seconds":10.001,"last_seconds":500.015,"period_ms":15.000,"period_min_ms":10.000,)"
        R"("period_max_ms":20.000,"went_back":0})"
        "\n"
        R"({"iface":null,"pgn":61444,"sa":1,"transport":"single","frames":1,"incomplete":0,"name":"Electronic Engine Controller 1","das":[],)"
        R"("first":"10.022","last":"10.022","first_seconds":10.022,"last_seconds":10.022,"period_ms":null,"period_min_ms":null,)"
        R"("period_max_ms":null,"went_back":0})"
        "\n");
    EXPECT_EQ(
        Summarise(OutputStyle::Csv, inputs),
        "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,last_seconds,"
        "period_ms,"
        "period_min_ms,period_max_ms,went_back\n"
        ",59904,249,single,3,0,Request,0 33 "
        "255,10.000,10.020,10.000,10.020,20.000,20.000,20.000,0\n"
        ",61444,0,single,5,0,Electronic Engine Controller "
        "1,,10.001,500.015,10.001,500.015,15.000,10.000,20.000,0\n"
        ",61444,1,single,1,0,Electronic Engine Controller 1,,10.022,10.022,10.022,10.022,,,,0\n");
    // An aligned table, numbers to the right, the name last.
    EXPECT_EQ(
        Summarise(OutputStyle::Text, inputs),
        "iface  PGN             SA          transport  frames  incomplete  period ms  min ms  "
        "max ms  back  first   last     DA                               name\n"
        "-      59904 (0xEA00)  0xF9 (249)  single          3           0     20.000  20.000  "
        "20.000     0  10.000  10.020   0x00 (0), 0x21 (33), 0xFF (255)  Request\n"
        "-      61444 (0xF004)  0x00 (0)    single          5           0     15.000  10.000  "
        "20.000     0  10.001  500.015  global                           Electronic Engine "
        "Controller 1\n"
        "-      61444 (0xF004)  0x01 (1)    single          1           0          -       -  "
        "     -     0  10.022  10.022   global                           Electronic Engine "
        "Controller 1\n");
}

// The same PGN from one address on two buses makes a row on each, with its
// own periods, sorted by the buses' names; a transported message counts on
// the bus it came on.
TEST(SummaryTest, RowsPerBus) {
    constexpr std::uint32_t kEec1 = 0x0CF00400;
    const auto on = [](std::string_view iface, std::uint32_t id, std::string_view time,
                       std::vector<std::uint8_t> data = {}) {
        return Sent{id,
                    time,
                    TimeBase::Absolute,
                    LogFormat::CandumpLog,
                    TimeUnit::Seconds,
                    std::move(data),
                    iface};
    };
    const std::vector<Sent> frames = {
        on("can1", kEec1, "1.000"),
        on("can0", kEec1, "1.005"),
        on("can1", kEec1, "1.020"),
        on("can0", kEec1, "1.015"),
        on("can1", kEec1, "1.040"),
        // DM1 by BAM on can1 from 0x00, 14 bytes in 2 packets.
        on("can1", 0x1CECFF00, "1.100", {0x20, 0x0E, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00}),
        on("can1", 0x1CEBFF00, "1.150", {0x01, 0x43, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0x54}),
        on("can1", 0x1CEBFF00, "1.200", {0x02, 0x00, 0x09, 0x08, 0xED, 0x14, 0x1F, 0x01}),
    };
    FrameFilter filter;
    filter.AddPgn(61444);
    filter.AddPgn(65226);
    EXPECT_EQ(
        Summarise(OutputStyle::Csv, {frames}, filter),
        "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,last_seconds,"
        "period_ms,period_min_ms,period_max_ms,went_back\n"
        "can0,61444,0,single,2,0,Electronic Engine Controller 1,,1.005,1.015,1.005,1.015,10.000,"
        "10.000,10.000,0\n"
        "can1,61444,0,single,3,0,Electronic Engine Controller 1,,1.000,1.040,1.000,1.040,20.000,"
        "20.000,20.000,0\n"
        "can1,65226,0,bam,1,0,Diagnostic Message #1 Active Diagnostic Trouble Codes,,1.200,"
        "1.200,1.200,1.200,,,,0\n");
    const std::string json = Summarise(OutputStyle::Json, {frames}, filter);
    EXPECT_EQ(json.find(R"({"iface":"can1","pgn":65226,"sa":0,"transport":"bam",)"),
              json.rfind('{'))
        << json;
    const std::string text = Summarise(OutputStyle::Text, {frames}, filter);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
              "iface  PGN             SA        transport  frames  incomplete  period ms  min ms  "
              "max ms  back  first  last   DA      name\n"
              "can0   61444 (0xF004)  0x00 (0)  single          2           0     10.000  10.000  "
              "10.000     0  1.005  1.015  global  Electronic Engine Controller 1\n")
        << text;
}

// The periods of one identifier, 0x0CF00400, among others, for every kind
// of timestamp: mean, shortest, longest and how many intervals went back.
TEST(SummaryTest, PeriodsForEveryKindOfTimestamp) {
    constexpr std::uint32_t kEec1 = 0x0CF00400;
    constexpr std::uint32_t kCcvs = 0x18FEF100;
    struct Case {
        std::string_view What;
        std::vector<Sent> Frames;
        std::string_view Periods;  // the end of the row's CSV line
    };
    const Case cases[] = {
        {"candump log times",
         {{kEec1, "1.000"}, {kCcvs, "1.001"}, {kEec1, "1.010"}, {kEec1, "1.030"}},
         "15.000,10.000,20.000,0"},
        {"candump -tz: stamps that never decrease are times since the start",
         {Short(kEec1, "000.000"), Short(kCcvs, "000.004"), Short(kEec1, "000.010"),
          Short(kEec1, "000.030")},
         "15.000,10.000,20.000,0"},
        {"candump -td: stamps that decrease somewhere are deltas, summed",
         {Short(kEec1, "000.000"), Short(kCcvs, "000.004"), Short(kEec1, "000.006"),
          Short(kCcvs, "000.010"), Short(kEec1, "000.003")},
         "11.500,10.000,13.000,0"},
        {"ASC relative times are deltas; so is a delta on another identifier",
         {AscDelta(kEec1, "0.000"), AscDelta(kCcvs, "0.004"), AscDelta(kEec1, "0.006"),
          AscDelta(0x123 | 0x80000000u, "0.010"), AscDelta(kEec1, "0.003")},
         "11.500,10.000,13.000,0"},
        {"TRC offsets in milliseconds",
         {Trc(kEec1, "1000.0"), Trc(kCcvs, "1004.0"), Trc(kEec1, "1010.0"), Trc(kEec1, "1030.5")},
         "15.250,10.000,20.500,0"},
        {"time that goes back: counted, no negative period",
         {{kEec1, "10.000"},
          {kEec1, "10.010"},
          {kEec1, "10.005"},
          {kEec1, "10.020"},
          {kEec1, "9.000"}},
         "12.500,10.000,15.000,2"},
        {"a time over 32 characters is none: it breaks the chain of periods",
         {{kEec1, "1.000"},
          {kEec1, "1.0100000000000000000000000000000"},
          {kEec1, "1.030"},
          {kEec1, "1.035"}},
         "5.000,5.000,5.000,0"},
        {"a frame without a time breaks the chain",
         {{kEec1, "1.0"}, {kEec1, ""}, {kEec1, "9.0"}, {kEec1, "9.5"}},
         "500.000,500.000,500.000,0"},
        {"no interval at all", {{kEec1, "1.0"}, {kEec1, ""}}, ",,,0"},
    };
    for (const Case& c : cases) {
        FrameFilter filter;
        filter.AddPgn(61444);
        const std::string csv = Summarise(OutputStyle::Csv, {c.Frames}, filter);
        const std::string_view line(csv.data() + csv.find('\n') + 1,
                                    csv.size() - csv.find('\n') - 2);
        EXPECT_TRUE(line.ends_with(c.Periods)) << c.What << "\n" << csv;
    }
}

// -td and -tz stamps are told apart for each input as a whole.
TEST(SummaryTest, ShortStampsAreDecidedPerInput) {
    constexpr std::uint32_t kEec1 = 0x0CF00400;
    const std::vector<std::vector<Sent>> inputs = {
        // Never decreasing: times, 10 ms apart (as deltas they would be 15 ms).
        {Short(kEec1, "000.005"), Short(kEec1, "000.015")},
        // Decreasing: deltas, 21 ms apart (as times, 0 ms).
        {Short(kEec1, "000.020"), Short(0x18FEF100, "000.001"), Short(kEec1, "000.020")},
    };
    FrameFilter filter;
    filter.AddPgn(61444);
    const std::string csv = Summarise(OutputStyle::Csv, inputs, filter);
    EXPECT_NE(csv.find(",15.500,10.000,21.000,0\n"), std::string::npos) << csv;
}

// Each transported message counts once on the row of the PGN it carries,
// its originator and its transport, at the time of the frame that completed
// it, beside the rows of the transport frames themselves; the filter applies
// to the message, and sessions that never complete count apart, as
// incomplete.
TEST(SummaryTest, TransportedMessagesHaveRowsOfTheirOwn) {
    using Bytes = std::vector<std::uint8_t>;
    const auto at = [](std::uint32_t id, std::string_view time, Bytes data) {
        return Sent{id,
                    time,
                    TimeBase::Absolute,
                    LogFormat::CandumpLog,
                    TimeUnit::Seconds,
                    std::move(data)};
    };
    // DM1 (0xFECA) from 0x00 by BAM, 14 bytes in 2 packets.
    const Bytes bam = {0x20, 0x0E, 0x00, 0x02, 0xFF, 0xCA, 0xFE, 0x00};
    const Bytes first = {0x01, 0x43, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0x54};
    const Bytes second = {0x02, 0x00, 0x09, 0x08, 0xED, 0x14, 0x1F, 0x01};
    const std::vector<Sent> frames = {
        at(0x1CECFF00, "1.000", bam),
        at(0x1CEBFF00, "1.050", first),
        at(0x1CEBFF00, "1.100", second),
        at(0x18FECA03, "1.500", {0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF}),  // DM1 in one frame
        // Proprietary A (0xEF00) from 0xF9 to 0x21 by RTS/CTS, 9 bytes.
        at(0x1CEC21F9, "1.600", {0x10, 0x09, 0x00, 0x02, 0xFF, 0x00, 0xEF, 0x00}),
        at(0x1CECF921, "1.610", {0x11, 0x02, 0x01, 0xFF, 0xFF, 0x00, 0xEF, 0x00}),
        at(0x1CEB21F9, "1.620", {0x01, 1, 2, 3, 4, 5, 6, 7}),
        at(0x1CEB21F9, "1.630", {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        at(0x1CECFF00, "2.000", bam),
        at(0x1CEBFF00, "2.050", second),  // out of order
        at(0x1CEBFF00, "2.100", first),
        at(0x1CECFF00, "3.000", bam),  // never completed
        at(0x1CEBFF00, "3.050", first),
    };
    // PGN, source, transport and frames of every row.
    const std::string all = Summarise(OutputStyle::Csv, {frames});
    std::string keys;
    for (std::size_t row = all.find('\n') + 1; row < all.size(); row = all.find('\n', row) + 1) {
        std::size_t end = row;
        for (int comma = 0; comma < 5; ++comma) end = all.find(',', end) + 1;
        keys += all.substr(row, end - row - 1) + "\n";
    }
    EXPECT_EQ(keys,
              ",60160,0,single,5\n"
              ",60160,249,single,2\n"
              ",60416,0,single,3\n"
              ",60416,33,single,1\n"
              ",60416,249,single,1\n"
              ",61184,249,cmdt,1\n"
              ",65226,0,bam,2\n"
              ",65226,3,single,1\n")
        << all;
    EXPECT_NE(all.find(",61184,249,cmdt,1,0,Proprietary A,33,1.630,1.630,1.630,1.630,,,,0\n"),
              std::string::npos)
        << all;
    FrameFilter filter;
    filter.AddPgn(65226);
    EXPECT_EQ(
        Summarise(OutputStyle::Csv, {frames}, filter),
        "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,last_seconds,"
        "period_ms,period_min_ms,period_max_ms,went_back\n"
        ",65226,0,bam,2,1,Diagnostic Message #1 Active Diagnostic Trouble "
        "Codes,,1.100,2.100,1.100,2.100,1000.000,1000.000,1000.000,0\n"
        ",65226,3,single,1,0,Diagnostic Message #1 Active Diagnostic Trouble "
        "Codes,,1.500,1.500,1.500,1.500,,,,0\n");
}

// A message sent by RTS/CTS goes to its session's destination whatever the
// format of the PGN it carries: Component Identification (PDU2) from the
// engine to a tool at 0xF9, as `messages` shows it; a BAM of it goes to all.
TEST(SummaryTest, ConnectionsKeepTheirDestination) {
    using Bytes = std::vector<std::uint8_t>;
    const auto at = [](std::uint32_t id, std::string_view time, Bytes data) {
        return Sent{id,
                    time,
                    TimeBase::Absolute,
                    LogFormat::CandumpLog,
                    TimeUnit::Seconds,
                    std::move(data)};
    };
    const std::vector<Sent> frames = {
        at(0x1CECF900, "1.000", {0x10, 0x09, 0x00, 0x02, 0xFF, 0xEB, 0xFE, 0x00}),
        at(0x1CEC00F9, "1.010", {0x11, 0x02, 0x01, 0xFF, 0xFF, 0xEB, 0xFE, 0x00}),
        at(0x1CEBF900, "1.020", {0x01, 1, 2, 3, 4, 5, 6, 7}),
        at(0x1CEBF900, "1.030", {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        at(0x1CECFF00, "2.000", {0x20, 0x09, 0x00, 0x02, 0xFF, 0xEB, 0xFE, 0x00}),
        at(0x1CEBFF00, "2.050", {0x01, 1, 2, 3, 4, 5, 6, 7}),
        at(0x1CEBFF00, "2.100", {0x02, 8, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
    };
    FrameFilter filter;
    filter.AddPgn(65259);
    const std::string json = Summarise(OutputStyle::Json, {frames}, filter);
    EXPECT_NE(
        json.find(
            R"("transport":"bam","frames":1,"incomplete":0,"name":"Component Identification","das":[],)"),
        std::string::npos)
        << json;
    EXPECT_NE(
        json.find(
            R"("transport":"cmdt","frames":1,"incomplete":0,"name":"Component Identification","das":[249],)"),
        std::string::npos)
        << json;
    const std::string text = Summarise(OutputStyle::Text, {frames}, filter);
    EXPECT_NE(text.find("  global      Component Identification\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  0xF9 (249)  Component Identification\n"), std::string::npos) << text;
}

// No part of a row grows with the input: the longest time kept is 32
// characters, and the text table is no wider.
TEST(SummaryTest, RowsHaveABoundedSize) {
    static_assert(sizeof(SummaryBuilder::Row) <= SummaryBuilder::kMaxRowSize);
    // 4 data pages of 240 PDU1 and 4096 PDU2 PGNs, 256 sources, 4 transports.
    EXPECT_EQ(SummaryBuilder::kMaxRows, 17'760'256u);
    const std::string longTime = "1." + std::string(500000, '5');
    const std::string text = Summarise(
        OutputStyle::Text, {{{0x0CF00400, longTime}, {0x0CF00400, "2.5"}, {0x0CF00400, longTime}}});
    EXPECT_LT(text.size(), 400u) << text;
    EXPECT_NE(text.find("  2.5    2.5   global"), std::string::npos) << text;
}

TEST(SummaryTest, FilterAndManyKeys) {
    std::vector<Sent> frames;
    for (std::uint32_t sa = 0; sa < 256; ++sa) {
        for (const std::uint32_t base : {0x0CF00400u, 0x18FEF100u, 0x18EA2100u, 0x19FE1000u}) {
            frames.push_back({base | sa, ""});
        }
    }
    const std::string all = Summarise(OutputStyle::Csv, {frames});
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 1 + 4 * 256);
    // Sorted by PGN, then source address.
    EXPECT_EQ(
        all.substr(0, all.find('\n', all.find('\n') + 1) + 1),
        "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,last_seconds,"
        "period_ms,period_min_ms,period_max_ms,went_back\n"
        ",59904,0,single,1,0,Request,33,,,,,,,,0\n");
    FrameFilter filter;
    filter.AddSourceAddress(7);
    filter.AddPgn(65265);
    EXPECT_EQ(
        Summarise(OutputStyle::Csv, {frames}, filter),
        "iface,pgn,sa,transport,frames,incomplete,name,das,first,last,first_seconds,last_seconds,"
        "period_ms,period_min_ms,period_max_ms,went_back\n"
        ",65265,7,single,1,0,Cruise Control/Vehicle Speed,,,,,,,,,0\n");
}

}  // namespace
}  // namespace varnock::cli
