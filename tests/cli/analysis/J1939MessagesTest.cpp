#include "analysis/J1939Messages.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "FilledNames.h"
#include "analysis/Filter.h"
#include "analysis/J1939FeedLines.h"
#include "output/LogWriter.h"
#include "output/MessageWriter.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

// What `messages` writes for the inputs.
std::string Messages(OutputStyle style, const std::vector<InputLines>& inputs,
                     const FrameFilter& filter = {}) {
    std::string sink;
    OutputBuffer out(sink);
    MessageWriter writer(out, style, Names(), filter);
    MessageStream<MessageWriter> stream(writer);
    writer.Begin();
    FeedLines(stream, inputs);
    stream.End();
    out.Flush();
    return sink;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// A DM1 with three trouble codes sent by BAM from 0x00, a single frame between
// its packets, a BAM from 0x03 that stops after its first packet and times
// out on the request 850 ms later, and a BAM on can1 that the input's end
// ends.
const InputLines kBus = {
    "(10.000000) can0 1CECFF00#200E0002FFCAFE00", "(10.010000) can0 0CF00400#1122334455667788",
    "(10.050000) can0 1CEBFF00#0143FFBF00090854", "(10.100000) can0 1CEBFF00#02000908ED141F01",
    "(10.200000) can0 1CECFF03#200E0002FFCAFE00", "(10.250000) can0 1CEBFF03#0143FFBF00090854",
    "(11.100000) can0 18EAFFF9#E9FE00",           "(11.200000) can1 1CECFF00#200E0002FFCAFE00",
};

TEST(MessagesTest, JsonRecordsInTheOrderMessagesComplete) {
    EXPECT_EQ(
        Lines(Messages(OutputStyle::Json, {kBus})),
        (std::vector<std::string>{
            R"({"file":"bus.log","line":2,"start_line":2,"time":"10.010000","seconds":10.010000,)"
            R"("iface":"can0","priority":3,"pgn":61444,"name":"Electronic Engine Controller 1",)"
            R"("sa":0,"da":null,"len":8,"data":"1122334455667788","transport":"single",)"
            R"("complete":true,"reason":null,"decoded":null})",
            R"({"file":"bus.log","line":4,"start_line":1,"time":"10.100000","seconds":10.100000,)"
            R"("iface":"can0","priority":null,"pgn":65226,)"
            R"("name":"Diagnostic Message #1 Active Diagnostic Trouble Codes","sa":0,"da":null,)"
            R"("len":14,"data":"43FFBF00090854000908ED141F01","transport":"bam","complete":true,)"
            R"("reason":null,"decoded":{"lamps":{"mil":"on","red_stop":"off",)"
            R"("amber_warning":"off","protect":"not available"},"flash":{"mil":"none",)"
            R"("red_stop":"none","amber_warning":"none","protect":"none"},"dtcs":[)"
            R"({"spn":191,"spn_name":null,"fmi":9,"fmi_text":"abnormal update rate","oc":8,"cm":0},)"
            R"({"spn":84,"spn_name":null,"fmi":9,"fmi_text":"abnormal update rate","oc":8,"cm":0},)"
            R"({"spn":5357,"spn_name":null,"fmi":31,"fmi_text":"condition exists","oc":1,"cm":0}]}})",
            // Ended by the late frame, before that frame's own message.
            R"({"file":"bus.log","line":7,"start_line":5,"time":"11.100000","seconds":11.100000,)"
            R"("iface":"can0","priority":null,"pgn":65226,)"
            R"("name":"Diagnostic Message #1 Active Diagnostic Trouble Codes","sa":3,"da":null,)"
            R"("len":14,"data":null,"transport":"bam","complete":false,)"
            R"("reason":"time-out T1: 850 ms without a data packet",)"
            R"("decoded":null})",
            R"({"file":"bus.log","line":7,"start_line":7,"time":"11.100000","seconds":11.100000,)"
            R"("iface":"can0","priority":6,"pgn":59904,"name":"Request","sa":249,"da":255,)"
            R"("len":3,"data":"E9FE00","transport":"single","complete":true,"reason":null,)"
            R"j("decoded":{"requested_pgn":65257,"requested_name":"Fuel Consumption (Liquid)"}})j",
            // Ended by the input's end, on its last frame.
            R"({"file":"bus.log","line":8,"start_line":8,"time":"11.200000","seconds":11.200000,)"
            R"("iface":"can1","priority":null,"pgn":65226,)"
            R"("name":"Diagnostic Message #1 Active Diagnostic Trouble Codes","sa":0,"da":null,)"
            R"("len":14,"data":null,"transport":"bam","complete":false,"reason":"input ended",)"
            R"("decoded":null})",
        }));
}

TEST(MessagesTest, TextAndCsvLines) {
    const std::vector<std::string> text = Lines(Messages(OutputStyle::Text, {kBus}));
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text[0],
              "bus.log:2  10.010000  can0  pri 3 PGN 61444 (0xF004) SA 0x00 (0) DA global  EEC1  "
              "[8] 1122334455667788");
    EXPECT_EQ(text[1],
              "bus.log:1-4  10.100000  can0  BAM PGN 65226 (0xFECA) SA 0x00 (0) DA global  DM1  "
              "[14] 43FFBF00090854000908ED141F01 ; MIL on, RSL off, AWL off, PL not available; "
              "SPN 191 FMI 9 (abnormal update rate) OC 8; SPN 84 FMI 9 (abnormal update rate) "
              "OC 8; SPN 5357 FMI 31 (condition exists) OC 1");
    EXPECT_EQ(text[2],
              "bus.log:5-7  11.100000  can0  BAM PGN 65226 (0xFECA) SA 0x03 (3) DA global  DM1  "
              "[14] incomplete: time-out T1: 850 ms without a data packet");
    EXPECT_EQ(text[3],
              "bus.log:7  11.100000  can0  pri 6 PGN 59904 (0xEA00) SA 0xF9 (249) DA 0xFF (255)  "
              "RQST  [3] E9FE00 ; request for PGN 65257 (0xFEE9) Fuel Consumption (Liquid)");

    const std::vector<std::string> csv = Lines(Messages(OutputStyle::Csv, {kBus}));
    ASSERT_EQ(csv.size(), 6u);
    EXPECT_EQ(csv[0],
              "file,line,start_line,time,seconds,iface,priority,pgn,name,sa,da,len,data,transport,"
              "complete,reason,decoded");
    EXPECT_EQ(
        csv[3],
        "bus.log,7,5,11.100000,11.100000,can0,,65226,Diagnostic Message #1 Active "
        "Diagnostic Trouble Codes,3,,14,,bam,false,time-out T1: 850 ms without a data packet,");
    EXPECT_EQ(csv[4],
              "bus.log,7,7,11.100000,11.100000,can0,6,59904,Request,249,255,3,E9FE00,single,true,,"
              R"j("{""requested_pgn"":65257,""requested_name"":""Fuel Consumption (Liquid)""}")j");
}

TEST(MessagesTest, FiltersApplyToTheMessage) {
    const auto lineNumbers = [](const FrameFilter& filter) {
        std::vector<std::string> found;
        for (const std::string& line : Lines(Messages(OutputStyle::Text, {kBus}, filter))) {
            found.push_back(line.substr(0, line.find(' ')));
        }
        return found;
    };
    FrameFilter dm1;
    dm1.AddPgn(65226);  // the transport frames' own PGNs are not it
    EXPECT_EQ(lineNumbers(dm1),
              (std::vector<std::string>{"bus.log:1-4", "bus.log:5-7", "bus.log:8-8"}));
    FrameFilter fromTransmission;
    fromTransmission.AddSourceAddress(3);
    EXPECT_EQ(lineNumbers(fromTransmission), std::vector<std::string>{"bus.log:5-7"});
    FrameFilter toAll;
    toAll.AddDestinationAddress(255);
    EXPECT_EQ(lineNumbers(toAll).size(), 5u);
}

TEST(MessagesTest, TimesOutOnlyOnAbsoluteTimesAndEachInputEndsItsSessions) {
    // The same BAM with its second packet 2 s late: a time-out with candump's
    // times, none with deltas (candump -td), which are summed for `seconds`.
    const InputLines absolute = {
        "(1.000000) can0 1CECFF00#200E0002FFCAFE00",
        "(1.050000) can0 1CEBFF00#0143FFBF00090854",
        "(3.050000) can0 1CEBFF00#02000908ED141F01",
    };
    const InputLines deltas = {
        " (0.000000)  can0  1CECFF00   [8]  20 0E 00 02 FF CA FE 00",
        " (0.050000)  can0  1CEBFF00   [8]  01 43 FF BF 00 09 08 54",
        " (0.000000)  can0  1CEBFF00   [8]  02 00 09 08 ED 14 1F 01",
    };
    const std::vector<std::string> records = Lines(Messages(OutputStyle::Text, {absolute, deltas}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("bus.log:1-3  3.050000  can0  BAM"), std::string::npos);
    EXPECT_NE(records[0].find("incomplete: time-out T1: 2000 ms without a data packet"),
              std::string::npos);
    EXPECT_NE(records[1].find("bus.log:1-3  0.000000  can0  BAM"), std::string::npos);
    EXPECT_NE(records[1].find("[14] 43FFBF"), std::string::npos);

    // A session open at the end of one input does not take the next input's packets.
    const InputLines opened = {"(1.0) can0 1CECFF00#200E0002FFCAFE00",
                               "(1.1) can0 1CEBFF00#0143FFBF00090854"};
    const InputLines rest = {"(1.2) can0 1CEBFF00#02000908ED141F01"};
    const std::vector<std::string> split = Lines(Messages(OutputStyle::Text, {opened, rest}));
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(split[0],
              "bus.log:1-2  1.1  can0  BAM PGN 65226 (0xFECA) SA 0x00 (0) DA global  DM1  "
              "[14] incomplete: input ended");
}

// The time and seconds of a single frame's message are those `log --json`
// writes for its frame, in every log format.
TEST(MessagesTest, TimeAndSecondsAsLogWritesThem) {
    const std::vector<InputLines> inputs = {
        {"(0001634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF",
         "(1634254884.935126) can1 0CF00400#FFFFFFFF00FFFFFF"},
        {" (2021-10-15 12:34:56.123456)  can0  0CF00400   [8]  01 02 03 04 05 06 07 08"},
        {";$FILEVERSION=1.1", ";$STARTTIME=44484.5238851505",
         "     1)      1841.0  Rx     18EEFF00  8  FF 02 A1 01 00 00 00 10"},
        {"date Fri Oct 15 12:34:56.123 pm 2021", "base hex  timestamps absolute",
         "   0.000622 1  CF00300x        Rx   d 8 DF 00 00 FF FF FF FF FF"},
        {" (000.005001)  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF F5",
         " (000.010000)  can0  18FEDF00   [8]  8A A0 28 7D 7D FF FF F5"},
    };
    const std::regex member(R"re("(time|seconds)":("[^"]*"|[^,}]*))re");
    const auto members = [&](const std::string& records) {
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(records.begin(), records.end(), member);
             it != std::sregex_iterator(); ++it) {
            found.push_back(it->str());
        }
        return found;
    };
    for (const InputLines& input : inputs) {
        SCOPED_TRACE(input.back());
        std::string logged;
        OutputBuffer out(logged);
        const FrameFilter none;
        LogWriter log(out, OutputStyle::Json, Names(), none);
        FeedLines(log, {input});
        out.Flush();
        const std::vector<std::string> expected = members(logged);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(members(Messages(OutputStyle::Json, {input})), expected);
    }
}

}  // namespace
}  // namespace varnock::cli
