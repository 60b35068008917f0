#include "analysis/Dtcs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/J1939FeedLines.h"
#include "output/J1939Tables.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

struct Gathered {
    std::string Json;
    std::uint64_t Dropped;
};

Gathered Dtcs(const std::vector<InputLines>& inputs, const FrameFilter& filter = {}) {
    DtcTable table(filter);
    MessageStream<DtcTable> stream(table);
    FeedLines(stream, inputs);
    stream.End();
    std::string sink;
    OutputBuffer out(sink);
    WriteDtcs(out, OutputStyle::Json, table);
    out.Flush();
    return {sink, table.Dropped()};
}

// One row: iface, sa, message, spn, fmi, oc, messages, first, last (candump's
// log format: the seconds are the times as written), the MIL and whether the
// source's last message of its kind listed it.
std::string Row(std::string_view iface, int sa, std::string_view message, int spn, int fmi,
                std::string_view fmiText, int oc, int messages, std::string_view first,
                std::string_view last, std::string_view mil, bool atEnd = true) {
    char text[640];
    std::snprintf(
        text, sizeof text,
        R"({"iface":"%.*s","sa":%d,"message":"%.*s","spn":%d,"spn_name":null,"fmi":%d,)"
        R"("fmi_text":"%.*s","oc":%d,"cm":0,"messages":%d,"first":"%.*s",)"
        R"("last":"%.*s","first_seconds":%.*s,"last_seconds":%.*s,)"
        R"("active_at_end":%s,"lamps":{"mil":"%.*s","red_stop":"off",)"
        R"("amber_warning":"off","protect":"off"}})"
        "\n",
        static_cast<int>(iface.size()), iface.data(), sa, static_cast<int>(message.size()),
        message.data(), spn, fmi, static_cast<int>(fmiText.size()), fmiText.data(), oc, messages,
        static_cast<int>(first.size()), first.data(), static_cast<int>(last.size()), last.data(),
        static_cast<int>(first.size()), first.data(), static_cast<int>(last.size()), last.data(),
        atEnd ? "true" : "false", static_cast<int>(mil.size()), mil.data());
    return text;
}

constexpr std::string_view kRate = "abnormal update rate";

TEST(DtcsTest, RowsPerBusSourceMessageSpnAndFmi) {
    struct Case {
        const char* Name;
        std::vector<InputLines> Inputs;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {"a single-frame DM1 and a BAM DM1 with three codes, the same code twice",
         {{"(1.0) can0 18FECA03#40FFBF000900FFFF",  // SPN 191 FMI 9 OC 0 from 0x03
           "(1.1) can0 1CECFF00#200E0002FFCAFE00",  // SPN 191, 84, 5357 from 0x00
           "(1.2) can0 1CEBFF00#0100FFBF00090854", "(1.3) can0 1CEBFF00#02000908ED141F01",
           "(2.0) can0 18FECA03#40FFBF000905FFFF"}},  // OC 5 now
         Row("can0", 0, "DM1", 84, 9, kRate, 8, 1, "1.3", "1.3", "off") +
             Row("can0", 0, "DM1", 191, 9, kRate, 8, 1, "1.3", "1.3", "off") +
             Row("can0", 0, "DM1", 5357, 31, "condition exists", 1, 1, "1.3", "1.3", "off") +
             Row("can0", 3, "DM1", 191, 9, kRate, 5, 2, "1.0", "2.0", "on")},
        {"buses by name, DM2 after DM1, across inputs",
         {{"(1.0) can1 18FECB00#00FF5400090100FF", "(1.0) can1 18FECA00#00FF540009010000"},
          {"(7.0) can0 18FECA00#00FF540009020000", "(8.0) can1 18FECA00#00FF540009030000"}},
         Row("can0", 0, "DM1", 84, 9, kRate, 2, 1, "7.0", "7.0", "off") +
             Row("can1", 0, "DM1", 84, 9, kRate, 3, 2, "1.0", "8.0", "off") +
             Row("can1", 0, "DM2", 84, 9, kRate, 1, 1, "1.0", "1.0", "off")},
        {"codes that went away: dropped from the source's next DM1, or all with no active "
         "code; the DM2 and the other source's DM1 keep theirs",
         {{"(1.0) can0 18FECA00#00FF5400090100FF",  // SPN 84 FMI 9 from 0x00
           "(1.1) can0 18FECB00#00FF5400090100FF",  // DM2: SPN 84 FMI 9
           "(1.2) can0 18FECA03#00FFBF0009010000",  // SPN 191 FMI 9 from 0x03
           "(2.0) can0 18FECA00#00FFBF0009010000",  // SPN 191 now, 84 gone
           "(2.1) can0 18FECA03#0000000000000000",  // no active code
           "(3.0) can0 18FECA00#00FFBF0009020000"}},
         Row("can0", 0, "DM1", 84, 9, kRate, 1, 1, "1.0", "1.0", "off", false) +
             Row("can0", 0, "DM1", 191, 9, kRate, 2, 2, "2.0", "3.0", "off") +
             Row("can0", 0, "DM2", 84, 9, kRate, 1, 1, "1.1", "1.1", "off") +
             Row("can0", 3, "DM1", 191, 9, kRate, 1, 1, "1.2", "1.2", "off", false)},
        {"no active code, padding, an incomplete BAM and a DM1 too short for its lamps",
         {{"(1.0) can0 18FECA00#0000000000000000", "(1.0) can0 18FECA00#00FFFFFFFFFFFFFF",
           "(1.0) can0 18FECA00#00", "(1.1) can0 1CECFF00#200E0002FFCAFE00",
           "(1.2) can0 1CEBFF00#0100FFBF00090854"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const Gathered gathered = Dtcs(c.Inputs);
        EXPECT_EQ(gathered.Json, c.Expected);
        EXPECT_EQ(gathered.Dropped, 0u);
    }
}

TEST(DtcsTest, FiltersApplyToTheDiagnosticMessage) {
    const std::vector<InputLines> inputs = {{
        "(1.0) can0 18FECA03#40FFBF00090800FF",
        "(1.1) can0 1CECFF00#200E0002FFCAFE00",
        "(1.2) can0 1CEBFF00#0100FFBF00090854",
        "(1.3) can0 1CEBFF00#02000908ED141F01",
        "(1.4) can0 18FECB03#00FF540009010000",
    }};
    FrameFilter fromEngine;
    fromEngine.AddSourceAddress(0);
    const std::string engine = Dtcs(inputs, fromEngine).Json;
    EXPECT_EQ(engine.find("\"sa\":3"), std::string::npos);
    EXPECT_NE(engine.find("\"spn\":5357"), std::string::npos);
    FrameFilter dm2;
    dm2.AddPgn(65227);
    EXPECT_EQ(Dtcs(inputs, dm2).Json,
              Row("can0", 3, "DM2", 84, 9, kRate, 1, 1, "1.4", "1.4", "off"));
}

TEST(DtcsTest, AFullTableCountsTheCodesItDrops) {
    // BAM DM1s of 1,785 bytes: 445 distinct codes each (SPN counting up, FMI 1),
    // from source addresses 0, 1, 2...; the table fills up in the 37th.
    std::vector<std::string> lines;
    std::uint32_t spn = 0;
    for (int sa = 0; sa < 40; ++sa) {
        char line[64];
        std::snprintf(line, sizeof line, "(1.0) can0 1CECFF%02X#20F906FFFFCAFE00", sa);
        lines.emplace_back(line);
        std::vector<std::uint8_t> bytes = {0x00, 0xFF};
        while (bytes.size() + 4 <= 1785) {
            bytes.insert(bytes.end(),
                         {static_cast<std::uint8_t>(spn), static_cast<std::uint8_t>(spn >> 8),
                          static_cast<std::uint8_t>((spn >> 16) << 5 | 1), 0x01});
            ++spn;
        }
        bytes.resize(1785, 0xFF);
        for (std::size_t packet = 0; packet < 255; ++packet) {
            std::string data;
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(packet + 1));
            data += hex;
            for (std::size_t i = 0; i < 7; ++i) {
                std::snprintf(hex, sizeof hex, "%02X", bytes[packet * 7 + i]);
                data += hex;
            }
            std::snprintf(line, sizeof line, "(1.0) can0 1CEBFF%02X#", sa);
            lines.push_back(line + data);
        }
    }
    const InputLines input(lines.begin(), lines.end());
    const Gathered gathered = Dtcs({input});
    const std::uint64_t codes = 40 * 445;
    EXPECT_EQ(gathered.Dropped, codes - DtcTable::kMaxRows);
    std::size_t rows = 0;
    for (const char c : gathered.Json) rows += c == '\n' ? 1 : 0;
    EXPECT_EQ(rows, DtcTable::kMaxRows);
}

}  // namespace
}  // namespace varnock::cli
