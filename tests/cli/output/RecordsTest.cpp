#include "output/Records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "FilledNames.h"
#include "commands/Arguments.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {
namespace {

template <typename Write, typename Value>
std::string Record(Write write, OutputStyle style, Value value) {
    std::string sink;
    OutputBuffer out(sink);
    write(out, style, value, Names());
    out.Flush();
    return sink;
}

struct RecordCase {
    std::uint32_t CanId;
    std::string_view Text;
    std::string_view Json;
    std::string_view Csv;
};

TEST(RecordsTest, IdentifierRecordsInEachStyle) {
    const RecordCase cases[] = {
        {0x18EA21F9,
         "18EA21F9  pri 6  EDP 0  DP 0  PF 0xEA (234)  PS 0x21 (33)  SA 0xF9 (249)  DA 0x21 (33)  "
         "PGN 59904 (0xEA00)  RQST  Request\n",
         R"({"id":"18EA21F9","priority":6,"edp":0,"dp":0,"pf":234,"ps":33,"sa":249,"da":33,)"
         R"("pgn":59904,"name":"Request","acronym":"RQST"})"
         "\n",
         "18EA21F9,6,0,0,234,33,249,33,59904,Request,RQST\n"},
        {0x0CF00400,
         "0CF00400  pri 3  EDP 0  DP 0  PF 0xF0 (240)  PS 0x04 (4)  SA 0x00 (0)  DA global  "
         "PGN 61444 (0xF004)  EEC1  Electronic Engine Controller 1\n",
         R"({"id":"0CF00400","priority":3,"edp":0,"dp":0,"pf":240,"ps":4,"sa":0,"da":null,)"
         R"("pgn":61444,"name":"Electronic Engine Controller 1","acronym":"EEC1"})"
         "\n",
         "0CF00400,3,0,0,240,4,0,,61444,Electronic Engine Controller 1,EEC1\n"},
        // No name and no acronym: nothing after the PGN, null, an empty field.
        {0x1EFFFFFF,
         "1EFFFFFF  pri 7  EDP 1  DP 0  PF 0xFF (255)  PS 0xFF (255)  SA 0xFF (255)  DA global  "
         "PGN 196607 (0x2FFFF)\n",
         R"({"id":"1EFFFFFF","priority":7,"edp":1,"dp":0,"pf":255,"ps":255,"sa":255,"da":null,)"
         R"("pgn":196607,"name":null,"acronym":null})"
         "\n",
         "1EFFFFFF,7,1,0,255,255,255,,196607,,\n"},
        // EDP 1 with DP 1: ISO 15765-3's page, no J1939 PGN.
        {0x1FFFFFFF,
         "1FFFFFFF  pri 7  EDP 1  DP 1  PF 0xFF (255)  PS 0xFF (255)  SA 0xFF (255)  DA global  "
         "no J1939 PGN: EDP 1 with DP 1 is ISO 15765-3\n",
         R"({"id":"1FFFFFFF","priority":7,"edp":1,"dp":1,"pf":255,"ps":255,"sa":255,"da":null,)"
         R"("pgn":null,"name":null,"acronym":null})"
         "\n",
         "1FFFFFFF,7,1,1,255,255,255,,,,\n"},
        // An acronym without a name.
        {0x189E21F9,
         "189E21F9  pri 6  EDP 0  DP 0  PF 0x9E (158)  PS 0x21 (33)  SA 0xF9 (249)  DA 0x21 (33)  "
         "PGN 40448 (0x9E00)  DM29\n",
         R"({"id":"189E21F9","priority":6,"edp":0,"dp":0,"pf":158,"ps":33,"sa":249,"da":33,)"
         R"("pgn":40448,"name":null,"acronym":"DM29"})"
         "\n",
         "189E21F9,6,0,0,158,33,249,33,40448,,DM29\n"},
        // An en dash stays UTF-8; a name with a comma is quoted in CSV.
        {0x18EBFF00,
         "18EBFF00  pri 6  EDP 0  DP 0  PF 0xEB (235)  PS 0xFF (255)  SA 0x00 (0)  DA 0xFF (255)  "
         "PGN 60160 (0xEB00)  TP.DT  Transport Protocol \xE2\x80\x93 Data Transfer\n",
         R"({"id":"18EBFF00","priority":6,"edp":0,"dp":0,"pf":235,"ps":255,"sa":0,"da":255,)"
         "\"pgn\":60160,\"name\":\"Transport Protocol \xE2\x80\x93 Data "
         "Transfer\",\"acronym\":\"TP.DT\"}\n",
         "18EBFF00,6,0,0,235,255,0,255,60160,Transport Protocol \xE2\x80\x93 Data "
         "Transfer,TP.DT\n"},
        {0x18FEE500,
         "18FEE500  pri 6  EDP 0  DP 0  PF 0xFE (254)  PS 0xE5 (229)  SA 0x00 (0)  DA global  "
         "PGN 65253 (0xFEE5)  HOURS  Engine Hours, Revolutions\n",
         R"({"id":"18FEE500","priority":6,"edp":0,"dp":0,"pf":254,"ps":229,"sa":0,"da":null,)"
         R"("pgn":65253,"name":"Engine Hours, Revolutions","acronym":"HOURS"})"
         "\n",
         "18FEE500,6,0,0,254,229,0,,65253,\"Engine Hours, Revolutions\",HOURS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "CAN id 0x" << std::hex << c.CanId);
        EXPECT_EQ(Record(WriteIdRecord, OutputStyle::Text, c.CanId), c.Text);
        EXPECT_EQ(Record(WriteIdRecord, OutputStyle::Json, c.CanId), c.Json);
        EXPECT_EQ(Record(WriteIdRecord, OutputStyle::Csv, c.CanId), c.Csv);
    }
}

TEST(RecordsTest, PgnAndNameRecordsInEachStyle) {
    EXPECT_EQ(Record(WritePgnRecord, OutputStyle::Text, 59904),
              "59904 (0xEA00)  EDP 0  DP 0  PF 0xEA (234)  PS 0x00 (0)  PDU1  RQST  Request\n");
    EXPECT_EQ(Record(WritePgnRecord, OutputStyle::Text, 130576),
              "130576 (0x1FE10)  EDP 0  DP 1  PF 0xFE (254)  PS 0x10 (16)  PDU2  Small Craft "
              "Status\n");
    EXPECT_EQ(Record(WritePgnRecord, OutputStyle::Json, 65265),
              R"({"edp":0,"dp":0,"pf":254,"ps":241,"pgn":65265,)"
              R"("name":"Cruise Control/Vehicle Speed","pdu":2,"acronym":"CCVS"})"
              "\n");
    EXPECT_EQ(Record(WritePgnRecord, OutputStyle::Csv, 131072), "1,0,0,0,131072,,1,\n");
    EXPECT_EQ(Record(WritePgnRecord, OutputStyle::Csv, 65226),
              "0,0,254,202,65226,Diagnostic Message #1 Active Diagnostic Trouble Codes,2,DM1\n");
}

TEST(RecordsTest, NameRecordsInEachStyle) {
    const NameRow rows[] = {
        {61444, "Electronic Engine Controller 1", "EEC1"},
        {512, "Reserved for ISO 11992", ""},
        {40448, "", "DM29"},
        {126464, "PGN List, Group Function", "PGNL"},
    };
    const auto write = [&](OutputStyle style, NameColumns columns) {
        std::string sink;
        OutputBuffer out(sink);
        WriteNameHeader(out, style);
        for (const NameRow& row : rows) WriteNameRecord(out, style, row, columns);
        out.Flush();
        return sink;
    };
    // The acronyms and names line up; no line ends in spaces.
    EXPECT_EQ(write(OutputStyle::Text, {16, 4}),
              "61444 (0xF004)    EEC1  Electronic Engine Controller 1\n"
              "512 (0x0200)            Reserved for ISO 11992\n"
              "40448 (0x9E00)    DM29\n"
              "126464 (0x1EE00)  PGNL  PGN List, Group Function\n");
    // Without an acronym column, the name follows the PGN.
    std::string sink;
    OutputBuffer out(sink);
    WriteNameRecord(out, OutputStyle::Text, rows[1], {14, 0});
    out.Flush();
    EXPECT_EQ(sink, "512 (0x0200)    Reserved for ISO 11992\n");
    EXPECT_EQ(write(OutputStyle::Json, {}),
              "{\"pgn\":61444,\"name\":\"Electronic Engine Controller 1\",\"acronym\":\"EEC1\"}\n"
              "{\"pgn\":512,\"name\":\"Reserved for ISO 11992\",\"acronym\":null}\n"
              "{\"pgn\":40448,\"name\":null,\"acronym\":\"DM29\"}\n"
              "{\"pgn\":126464,\"name\":\"PGN List, Group Function\",\"acronym\":\"PGNL\"}\n");
    EXPECT_EQ(write(OutputStyle::Csv, {}),
              "pgn,name,acronym\n"
              "61444,Electronic Engine Controller 1,EEC1\n"
              "512,Reserved for ISO 11992,\n"
              "40448,,DM29\n"
              "126464,\"PGN List, Group Function\",PGNL\n");
}

struct IdArgumentCase {
    std::string_view Text;
    bool Decimal;
    std::uint32_t Value;       // when accepted
    std::string_view Problem;  // a part of the problem; empty when accepted
};

TEST(RecordsTest, CanIdArguments) {
    const IdArgumentCase cases[] = {
        {"18FEF100", false, 0x18FEF100, ""},
        {"0x18FEF100", false, 0x18FEF100, ""},
        {"0X18fef100", false, 0x18FEF100, ""},
        {"0", false, 0, ""},
        {"00000001", false, 1, ""},
        {"1FFFFFFF", false, 0x1FFFFFFF, ""},
        {"20000000", false, 0, "more than 29 bits"},
        {"123456789", false, 0, "more than 8 hex digits"},
        {"18FEF1G0", false, 0, "not a hexadecimal number"},
        {"0x", false, 0, "not a hexadecimal number"},
        {"", false, 0, "not a hexadecimal number"},
        {" 18FEF100", false, 0, "not a hexadecimal number"},
        {"417988857", true, 417988857, ""},
        {"536870911", true, 536870911, ""},
        {"536870912", true, 0, "more than 29 bits"},
        {"99999999999999999999", true, 0, "more than 29 bits"},
        {"0x10", true, 0, "not a decimal number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.Text << "'" << (c.Decimal ? " decimal" : ""));
        const ArgumentValue got = ReadCanId(c.Text, c.Decimal);
        if (c.Problem.empty()) {
            EXPECT_TRUE(got) << got.Problem;
            EXPECT_EQ(got.Value, c.Value);
        } else {
            EXPECT_FALSE(got);
            EXPECT_NE(got.Problem.find(c.Problem), std::string::npos) << got.Problem;
        }
    }
}

TEST(RecordsTest, NumberArgumentsNameTheirOptionAndRange) {
    EXPECT_EQ(ReadNumber("--sa", "0xF9", 255).Value, 249u);
    EXPECT_EQ(ReadNumber("--sa", "249", 255).Value, 249u);
    EXPECT_EQ(ReadNumber("--sa", "0255", 255).Value, 255u);
    EXPECT_EQ(ReadNumber("--priority", "9", 7).Problem, "--priority '9': out of range 0 to 7");
    EXPECT_EQ(ReadNumber("--pgn", "262144", 262143).Problem,
              "--pgn '262144': out of range 0 to 262143 (0x3FFFF)");
    EXPECT_EQ(ReadNumber("--da", "F9", 255).Problem,
              "--da 'F9': not a number (decimal, or hexadecimal with 0x); range 0 to 255 (0xFF)");
    EXPECT_FALSE(ReadNumber("--sa", "-1", 255));
    EXPECT_FALSE(ReadNumber("--sa", "99999999999999999999", 255));
}

TEST(RecordsTest, Pdu1PgnWithALowByteIsExplained) {
    EXPECT_EQ(Pdu1LowByteProblem(59904), "");
    EXPECT_EQ(Pdu1LowByteProblem(65265), "");   // PDU2: the low byte is the group extension
    EXPECT_EQ(Pdu1LowByteProblem(130576), "");  // PDU2 on data page 1
    const std::string problem = Pdu1LowByteProblem(59937);
    EXPECT_NE(problem.find("PGN 59937 (0xEA21)"), std::string::npos) << problem;
    EXPECT_NE(problem.find("PGN 59904 (0xEA00) with destination address 0x21 (33)"),
              std::string::npos)
        << problem;
    EXPECT_NE(Pdu1LowByteProblem(0x1EA05).find("PGN 125440 (0x1EA00) with destination address "
                                               "0x05 (5)"),
              std::string::npos);
}

}  // namespace
}  // namespace varnock::cli
