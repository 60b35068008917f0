// The rows of `signals` do not depend on the rows written before them: the
// writer keeps the ends of rows of values it has seen (SignalWriter.h), and a
// row of a value seen before must read as the row of a value never seen.

#include "output/SignalWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Filter.h"
#include "dbc/DbcCatalog.h"
#include "dbc/DbcReader.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

// One J1939 message: a state with descriptions, a scaled byte, a 16-bit
// value with J1939's reserved ranges, a signed big-endian field, and a
// 3-byte string; and a standard frame's message with a float.
constexpr std::string_view kDbc =
    "BO_ 2364540158 EEC1: 8 Engine\n"
    " SG_ Mode : 0|2@1+ (1,0) [0|3] \"\" Vector__XXX\n"
    " SG_ Torque : 8|8@1+ (0.5,-10) [0|0] \"%\" Vector__XXX\n"
    " SG_ Speed : 16|16@1+ (0.125,0) [0|8031.875] \"rpm\" Vector__XXX\n"
    " SG_ Offset : 39|7@0- (1,0) [0|0] \"\" Vector__XXX\n"
    " SG_ Code : 40|24@1+ (1,0) [0|0] \"\" Vector__XXX\n"
    "BO_ 1024 Plain: 4 Other\n"
    " SG_ Level : 0|32@1- (1,0) [0|0] \"V\" Vector__XXX\n"
    "BA_DEF_ \"ProtocolType\" STRING;\n"
    "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
    "BA_ \"ProtocolType\" \"J1939\";\n"
    "BA_ \"VFrameFormat\" BO_ 1024 0;\n"
    "SIG_VALTYPE_ 1024 Level : 1;\n"
    "VAL_ 2364540158 Mode 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\";\n";

struct Frame {
    std::uint32_t id;
    bool extended;
    std::array<std::uint8_t, 8> data;
};

// Values that repeat, values whose low bits are a kept value's but are not
// it, and each status, in turn.
const Frame kFrames[] = {
    {0x0CF00400, true, {0x01, 0x20, 0x40, 0x1F, 0x05, 'A', 'B', 'C'}},
    {0x0CF00400, true, {0x01, 0x20, 0x40, 0x1F, 0x05, 'A', 'B', 'C'}},
    {0x0CF00400, true, {0x05, 0x24, 0x44, 0x1F, 0x45, 'A', 'B', 0x00}},
    {0x0CF00401, true, {0x02, 0xFE, 0xFF, 0xFF, 0x7F, 0xFF, 0x00, 0x00}},
    {0x0CF00400, true, {0x03, 0xFB, 0x00, 0xFE, 0x01, 'A', 'B', 'C'}},
    {0x400, false, {0x00, 0x00, 0x80, 0x3F}},
    {0x0CF00400, true, {0x01, 0x20, 0x40, 0x1F, 0x05, 'X', 'Y', 'Z'}},
    {0x400, false, {0x00, 0x00, 0x80, 0xBF}},
    {0x0CF00400, true, {0x01, 0x24, 0x40, 0x1F, 0x05, 'A', 'B', 'C'}},
    {0x400, false, {0x00, 0x00, 0x80, 0x3F}},
    {0x0CF00400, true, {0x05, 0x20, 0x00, 0xFE, 0x01, 'A', 'B', 'C'}},
};

LogLine Line(const Frame& f, std::size_t i) {
    static const std::vector<std::string> times = [] {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < std::size(kFrames); ++k)
            out.push_back("1634254884." + std::to_string(100000 + k));
        return out;
    }();
    LogLine line;
    line.kind = LineKind::Frame;
    line.format = LogFormat::CandumpLog;
    line.frame.id = f.id;
    line.frame.extended = f.extended;
    line.frame.hasData = true;
    line.frame.len = f.extended ? 8 : 4;
    line.frame.data = {};
    std::copy(f.data.begin(), f.data.end(), line.frame.data.begin());
    line.frame.time = times[i];
    line.frame.iface = "can0";
    line.frame.timeBase = TimeBase::Absolute;
    line.frame.timeUnit = TimeUnit::Seconds;
    return line;
}

// The rows of `frames`, from one writer; with `alone`, each frame's from a
// writer of its own.
std::string Rows(const dbc::Catalog& catalog, OutputStyle style, bool alone) {
    std::string text;
    const FrameFilter filter;
    const SignalSelection all;
    {
        OutputBuffer out(text);
        std::unique_ptr<SignalWriter> writer;
        for (std::size_t i = 0; i < std::size(kFrames); ++i) {
            if (!writer || alone) {
                writer = std::make_unique<SignalWriter>(out, style, catalog, filter, all);
                writer->BeginInput("t.log");
            }
            writer->Line({}, i + 1, Line(kFrames[i], i));
        }
        writer->End();
        out.Flush();
    }
    return text;
}

TEST(SignalWriterTest, RowsOfValuesSeenBeforeReadAsRowsOfNewOnes) {
    dbc::Catalog catalog;
    dbc::DbcResult dbc = dbc::ReadDbcText(kDbc, "t.dbc");
    ASSERT_TRUE(dbc.Db) << dbc.Error;
    catalog.Add(std::move(dbc.Db));
    catalog.Seal();
    for (const OutputStyle style : {OutputStyle::Text, OutputStyle::Json, OutputStyle::Csv}) {
        SCOPED_TRACE(static_cast<int>(style));
        const std::string together = Rows(catalog, style, false);
        EXPECT_EQ(together, Rows(catalog, style, true));
        // 8 frames of 5 signals and 3 of 1, each a row of its own.
        EXPECT_EQ(std::count(together.begin(), together.end(), '\n'), 8 * 5 + 3);
    }
    // What the rows hold, in one style.
    const std::string json = Rows(catalog, OutputStyle::Json, false);
    for (const std::string_view part :
         {R"("signal":"Mode","value":1,"unit":null,"text":"On","raw":1,"status":"ok"})",
          R"("signal":"Mode","value":null,"unit":null,"text":"Error","raw":2,"status":"error"})",
          R"("signal":"Torque","value":6,"unit":"%","text":null,"raw":32,"status":"ok"})",
          R"("signal":"Speed","value":null,"unit":"rpm","text":null,"raw":65535,)"
          R"("status":"not available"})",
          R"("signal":"Level","value":-1,"unit":"V")"}) {
        EXPECT_NE(json.find(part), std::string::npos) << part;
    }
}

}  // namespace
}  // namespace varnock::cli
