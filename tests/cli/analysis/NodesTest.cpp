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

constexpr std::string_view kNoName =
    R"("claims":0,"name":null,"identity":null,"manufacturer":null,"manufacturer_name":null,)"
    R"("ecu_instance":null,"function_instance":null,"function":null,"function_name":null,)"
    R"("vehicle_system":null,"vehicle_system_name":null,"vehicle_system_instance":null,)"
    R"("industry_group":null,"industry_group_name":null,)"
    R"("arbitrary_address_capable":null,"cannot_claim":false})";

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
    EXPECT_TRUE(startsWith(rows[0], R"({"iface":"can0","sa":23,"frames":2,"pgns":1,)"
                                    R"("first":"1.060","last":"5.000","claims":2,)"
                                    R"("name":"A00C810045FE1900","identity":1972480,)"
                                    R"("manufacturer":559,)"))
        << rows[0];
    EXPECT_NE(rows[0].find(R"("function":129,)"), std::string::npos);
    EXPECT_NE(rows[0].find(R"("vehicle_system":6,"vehicle_system_name":"Sprayers",)"
                           R"("vehicle_system_instance":0,"industry_group":2,)"
                           R"("industry_group_name":"Agricultural and Forestry Equipment",)"
                           R"("arbitrary_address_capable":true,"cannot_claim":false})"),
              std::string::npos);
    EXPECT_EQ(rows[1], std::string(R"({"iface":"can0","sa":249,"frames":1,"pgns":1,)"
                                   R"("first":"1.050","last":"1.050",)") +
                           std::string(kNoName));
    EXPECT_NE(rows[2].find(R"("iface":"can0","sa":254,"frames":1,"pgns":1,"first":"5.100",)"
                           R"("last":"5.100","claims":1,"name":"A00C810045FE1900")"),
              std::string::npos);
    EXPECT_NE(rows[2].find(R"("cannot_claim":true})"), std::string::npos);
    EXPECT_EQ(rows[3], std::string(R"({"iface":"can1","sa":0,"frames":6,"pgns":5,)"
                                   R"("first":"1.000","last":"5.200",)") +
                           std::string(kNoName));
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
    EXPECT_EQ(rows[0], std::string(R"({"iface":"can0","sa":0,"frames":1,"pgns":1,)"
                                   R"("first":"1.1","last":"1.1",)") +
                           std::string(kNoName));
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
