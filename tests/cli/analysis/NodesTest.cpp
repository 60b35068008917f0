#include "analysis/Nodes.h"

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

std::vector<std::string> NodeRows(const std::vector<InputLines>& inputs,
                                  const FrameFilter& filter = {},
                                  std::uint64_t* untracked = nullptr) {
    NodeTable table(filter);
    FeedLines(table, inputs);
    std::string sink;
    OutputBuffer out(sink);
    WriteNodes(out, OutputStyle::Json, table);
    out.Flush();
    if (untracked != nullptr) *untracked = table.UntrackedFrames();
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = sink.find('\n', at)) != std::string::npos; at = end + 1) {
        rows.push_back(sink.substr(at, end - at));
    }
    return rows;
}

// The end of a row that never claimed, with its preferred address's function
// (JSON, null for none).
std::string NoName(std::string_view preferred) {
    return std::string(
               R"("claims":0,"name":null,"identity":null,"manufacturer":null,)"
               R"("manufacturer_name":null,"ecu_instance":null,"function_instance":null,)"
               R"("function":null,"function_name":null,"vehicle_system":null,)"
               R"("vehicle_system_name":null,"vehicle_system_instance":null,)"
               R"("industry_group":null,"industry_group_name":null,)"
               R"("arbitrary_address_capable":null,"cannot_claim":false,"preferred_function":)") +
           std::string(preferred) + R"(,"conflict":false})";
}

TEST(NodesTest, RowsPerBusAndSourceAddress) {
    const std::vector<std::string> rows = NodeRows({
        {
            "(1.000) can1 0CF00400#1122334455667788", "(1.010) can1 0CF00400#1122334455667788",
            "(1.020) can1 18FEF100#FFFFFFFFFFFFFFFF",
            // A BAM of DM1 counts TP.CM, TP.DT and DM1.
            "(1.030) can1 1CECFF00#200E0002FFCAFE00", "(1.040) can1 1CEBFF00#0100FFBF00090854",
            "(1.050) can0 18EA00F9#R",  // a remote frame counts as a frame
            "(1.060) can0 18EEFF17#001900E0008C0CA0",
            "(1.070) can0 123#11",  // no J1939 frame
        },
        {
            "(5.000) can0 18EEFF17#0019FE4500810CA0",  // a later claim's NAME is kept
            "(5.100) can0 18EEFFFE#0019FE4500810CA0",  // cannot claim
            "(5.200) can1 18FEF100#FFFFFFFFFFFFFFFF",
        },
    });
    ASSERT_EQ(rows.size(), 4u);
    const auto startsWith = [](const std::string& row, std::string_view start) {
        return row.substr(0, start.size()) == start;
    };
    EXPECT_TRUE(startsWith(
        rows[0],
        R"({"iface":"can0","sa":23,"frames":2,"pgns":1,)"
        R"("first":"1.060","last":"5.000","first_seconds":1.060,"last_seconds":5.000,"claims":2,)"
        R"("name":"A00C810045FE1900","identity":1972480,)"
        R"("manufacturer":559,)"))
        << rows[0];
    EXPECT_NE(rows[0].find(R"("function":129,)"), std::string::npos);
    EXPECT_NE(rows[0].find(R"("vehicle_system":6,"vehicle_system_name":"Sprayers",)"
                           R"("vehicle_system_instance":0,"industry_group":2,)"
                           R"("industry_group_name":"Agricultural and Forestry Equipment",)"
                           R"("arbitrary_address_capable":true,"cannot_claim":false,)"
                           R"("preferred_function":null,"conflict":true})"),  // two NAMEs
              std::string::npos);
    EXPECT_EQ(rows[1],
              std::string(
                  R"({"iface":"can0","sa":249,"frames":1,"pgns":1,)"
                  R"("first":"1.050","last":"1.050","first_seconds":1.050,"last_seconds":1.050,)") +
                  NoName(R"("Off Board Diagnostic-Service Tool #1")"));
    EXPECT_NE(
        rows[2].find(R"("iface":"can0","sa":254,"frames":1,"pgns":1,"first":"5.100",)"
                     R"("last":"5.100","first_seconds":5.100,"last_seconds":5.100,"claims":1,)"
                     R"("name":"A00C810045FE1900")"),
        std::string::npos);
    EXPECT_NE(rows[2].find(R"("cannot_claim":true,"preferred_function":null,"conflict":false})"),
              std::string::npos);
    EXPECT_EQ(rows[3],
              std::string(
                  R"({"iface":"can1","sa":0,"frames":6,"pgns":5,)"
                  R"("first":"1.000","last":"5.200","first_seconds":1.000,"last_seconds":5.200,)") +
                  NoName(R"("Engine #1")"));
}

// The table names a claimant's function with its instance counted from 1.
TEST(NodesTest, TextNamesTheFunctionInstanceFromOne) {
    NodeTable table({});
    FeedLines(table, {{"(1.0) can0 18EEFF00#0019FE4500000010",     // engine, instance 0
                       "(1.1) can0 18EEFF01#0019FE4508000010"}});  // engine, instance 1
    std::string sink;
    OutputBuffer out(sink);
    WriteNodes(out, OutputStyle::Text, table);
    out.Flush();
    EXPECT_NE(sink.find("0x00 (0)"), std::string::npos) << sink;
    EXPECT_NE(sink.find("  Engine #1, "), std::string::npos) << sink;
    EXPECT_NE(sink.find("  Engine #2, "), std::string::npos) << sink;
}

// A source that never claimed is given its address's function as a preferred
// address, where the address has one whatever the industry group; different
// NAMEs claiming one address on one bus are a conflict.
TEST(NodesTest, PreferredFunctionsAndConflicts) {
    constexpr std::string_view kA = "0100E04500130090", kB = "0200E04500130090";
    const auto frame = [](std::string_view bus, unsigned sa, std::string_view claim = {}) {
        char id[16];
        std::snprintf(id, sizeof id, claim.empty() ? "18FEF1%02X#FF" : "18EEFF%02X#", sa);
        return "(1.0) " + std::string(bus) + " " + id + std::string(claim);
    };
    std::vector<std::string> lines;
    for (const unsigned sa : {0u, 89u, 90u, 127u, 128u, 247u, 248u, 251u, 252u, 255u}) {
        lines.push_back(frame("can0", sa));
    }
    lines.push_back(frame("can0", 0x17, kA));
    lines.push_back(frame("can0", 0x17, kA));
    lines.push_back(frame("can0", 0x17, kB));
    lines.push_back(frame("can0", 0x17, kA));
    lines.push_back(frame("can0", 0x21, kA));  // a claim at a preferred address
    lines.push_back(frame("can0", 0x21, kA));
    lines.push_back(frame("can0", 0xFE, kA));  // cannot claim: no address claimed
    lines.push_back(frame("can0", 0xFE, kB));
    lines.push_back(frame("can1", 0x17, kB));  // another bus
    const std::vector<std::string> rows = NodeRows({InputLines(lines.begin(), lines.end())});
    const struct {
        std::string_view Start;
        std::string_view End;
    } kCases[] = {
        {R"({"iface":"can0","sa":0,)", R"("preferred_function":"Engine #1","conflict":false})"},
        {R"({"iface":"can0","sa":23,)", R"("preferred_function":null,"conflict":true})"},
        {R"({"iface":"can0","sa":33,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":89,)",
         R"("preferred_function":"Atmospheric Sensor","conflict":false})"},
        {R"({"iface":"can0","sa":90,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":127,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":128,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":247,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":248,)",
         R"("preferred_function":"File Server / Printer","conflict":false})"},
        {R"({"iface":"can0","sa":251,)",
         R"("preferred_function":"On-Board Data Logger","conflict":false})"},
        {R"({"iface":"can0","sa":252,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":254,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can0","sa":255,)", R"("preferred_function":null,"conflict":false})"},
        {R"({"iface":"can1","sa":23,)", R"("preferred_function":null,"conflict":false})"},
    };
    ASSERT_EQ(rows.size(), std::size(kCases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view row = rows[i];
        EXPECT_TRUE(row.starts_with(kCases[i].Start) && row.ends_with(kCases[i].End)) << row;
    }
    // The last claim's NAME stays the one shown.
    EXPECT_NE(rows[1].find(R"("claims":4,"name":"9000130045E00001")"), std::string::npos)
        << rows[1];

    NodeTable table({});
    FeedLines(table, {InputLines(lines.begin(), lines.end())});
    std::string text;
    OutputBuffer out(text);
    WriteNodes(out, OutputStyle::Text, table);
    out.Flush();
    EXPECT_NE(text.find("  Engine #1 (preferred address)\n"), std::string::npos) << text;
    // One row says so: can0's 0x17.
    const std::size_t conflict = text.find("; conflict: different NAMEs claimed it\n");
    ASSERT_NE(conflict, std::string::npos) << text;
    EXPECT_EQ(text.find("; conflict", conflict + 1), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.rfind('\n', conflict) + 1, 16), "can0   0x17 (23)") << text;
}

TEST(NodesTest, FiltersKeepTheFramesCounted) {
    const std::vector<InputLines> inputs = {{
        "(1.0) can0 0CF00400#1122334455667788",
        "(1.1) can0 18FEF100#FFFFFFFFFFFFFFFF",
        "(1.2) can0 18FEF117#FFFFFFFFFFFFFFFF",
    }};
    FrameFilter ccvs;
    ccvs.AddPgn(65265);
    const std::vector<std::string> rows = NodeRows(inputs, ccvs);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0],
              std::string(R"({"iface":"can0","sa":0,"frames":1,"pgns":1,)"
                          R"("first":"1.1","last":"1.1","first_seconds":1.1,"last_seconds":1.1,)") +
                  NoName(R"("Engine #1")"));
}

TEST(NodesTest, BusesPastTheLastKeptAreCountedNotShown) {
    std::vector<std::string> lines;
    for (std::size_t bus = 0; bus <= NodeTable::kMaxBuses; ++bus) {
        lines.push_back("(1.0) vcan" + std::to_string(bus) + " 0CF00400#11");
        lines.push_back("(1.0) vcan" + std::to_string(bus) + " 0CF00401#11");
    }
    lines.push_back(std::string("(1.0) ") + std::string(BusNames::kMaxNameSize + 1, 'x') +
                    " 0CF00400#11");
    std::uint64_t untracked = 0;
    const std::vector<std::string> rows =
        NodeRows({InputLines(lines.begin(), lines.end())}, {}, &untracked);
    EXPECT_EQ(rows.size(), 2 * NodeTable::kMaxBuses);
    EXPECT_EQ(untracked, 3u);
    // By name: vcan0, vcan1, vcan10, ...
    EXPECT_NE(rows[4].find(R"({"iface":"vcan10","sa":0,)"), std::string::npos);
}

}  // namespace
}  // namespace varnock::cli
