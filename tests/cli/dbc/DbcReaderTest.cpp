#include "dbc/DbcReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnock::cli::dbc {
namespace {

// One of each construct the reader takes. Byte 0xB0 in the unit of
// Coolant_Temp is Windows-1252's degree sign; the rest is ASCII.
constexpr std::string_view kSample =
    "VERSION \"1.2\"\n"
    "\n"
    "NS_ :\n"
    "\tNS_DESC_\n"
    "\tCM_\n"
    "\tBA_DEF_\n"
    "\n"
    "BS_:\n"
    "\n"
    "BU_: Engine Cluster\n"
    "VAL_TABLE_ OnOff 1 \"On\" 0 \"Off\" ;\n"
    "\n"
    "BO_ 2364540158 EEC1: 8 Engine\n"
    " SG_ Engine_Speed : 24|16@1+ (0.125,0) [0|8031.875] \"rpm\" Cluster\n"
    " SG_ Torque_Mode : 0|4@1+ (1,0) [0|15] \"\" Cluster,Engine\n"
    "\n"
    "BO_ 2566852864 Temps: 8 Engine\n"
    " SG_ Coolant_Temp : 7|8@0+ (1,-40) [-40|210] \"\xB0"
    "C\" Cluster\n"
    " SG_ Offset_Big : 13|11@0- (0.5,0) [-512|511.5] \"\" Cluster\n"
    " SG_ Odd_Little : 35|13@1- (1,0) [-4096|4095] \"\" Cluster\n"
    " SG_ Ratio : 32|32@1+ (1,0) [0|0] \"\" Cluster\n"
    "\n"
    "BO_ 291 Gauges: 8 Cluster\n"
    " SG_ Mode M : 0|8@1+ (1,0) [0|255] \"\" Engine\n"
    " SG_ Pressure m1 : 8|16@1+ (0.1,0) [0|6553.5] \"kPa\" Engine\n"
    " SG_ Level m2 : 8|8@1+ (0.4,0) [0|100] \"%\" Engine\n"
    " SG_ Sub m3M : 16|8@1+ (1,0) [0|255] \"\" Engine\n"
    " SG_ Deep m3 : 24|64@1+ (1,0) [0|0] \"\" Engine\n"
    "\n"
    "BO_TX_BU_ 291 : Cluster,Engine;\n"
    "\n"
    "CM_ \"A database comment.\";\n"
    "CM_ BO_ 2364540158 \"Engine speed and \\\"torque\\\",\n"
    "across two lines\";\n"
    "CM_ SG_ 2364540158 Engine_Speed \"SPN 190\";\n"
    "BA_DEF_  \"ProtocolType\" STRING ;\n"
    "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
    "BA_DEF_ SG_  \"SPN\" INT 0 524287;\n"
    "BA_DEF_ SG_  \"SystemSignalLongSymbol\" STRING ;\n"
    "BA_DEF_DEF_  \"VFrameFormat\" \"ExtendedCAN\";\n"
    "BA_ \"VFrameFormat\" BO_ 2364540158 2;\n"
    "BA_ \"SPN\" SG_ 2364540158 Engine_Speed 190;\n"
    "BA_ \"SystemSignalLongSymbol\" SG_ 2364540158 Engine_Speed \"Engine Speed \xE2\x80\x93 SPN "
    "190\";\n"
    "EV_ Unused: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 Vector__XXX;\n"
    "SIG_GROUP_ 291 All 1 : Mode Pressure;\n"
    "VAL_ 291 Mode 1 \"Pressure\" 2 \"Level\" 3 \"Sub\" ;\n"
    "VAL_ 2364540158 Torque_Mode 0 \"Low idle\" 15 \"Not \\\"available\\\"\" 0 \"Idle\";\n"
    "SIG_VALTYPE_ 2566852864 Ratio : 1;\n"
    "SG_MUL_VAL_ 291 Deep Sub 5-7, 9-9;\n"
    "SG_MUL_VAL_ 291 Sub Mode 3-3;\n";

const Message& Find(const Database& db, std::string_view name) {
    for (const Message& m : db.Messages) {
        if (m.Name == name) return m;
    }
    ADD_FAILURE() << "no message " << name;
    return db.Messages.front();
}

const Signal& Find(const Message& m, std::string_view name) {
    for (const Signal& s : m.Signals) {
        if (s.Name == name) return s;
    }
    ADD_FAILURE() << "no signal " << name;
    return m.Signals.front();
}

TEST(DbcReaderTest, ReadsEachConstruct) {
    const DbcResult result = ReadDbcText(kSample, "sample.dbc");
    ASSERT_TRUE(result.Db) << result.Error;
    const Database& db = *result.Db;
    EXPECT_EQ(db.Version, "1.2");
    ASSERT_EQ(db.Nodes.size(), 2u);
    EXPECT_EQ(db.Nodes[1], "Cluster");
    EXPECT_EQ(db.ValueTables, 1u);
    ASSERT_EQ(db.Messages.size(), 3u);

    // Extended identifier by bit 31, J1939 by VFrameFormat's enumeration index.
    const Message& eec1 = Find(db, "EEC1");
    EXPECT_TRUE(eec1.Extended);
    EXPECT_EQ(eec1.Id, 0x0CF004FEu);
    EXPECT_TRUE(eec1.J1939);
    EXPECT_EQ(eec1.Pgn, 61444u);
    EXPECT_EQ(eec1.Source, 0xFE);
    EXPECT_EQ(eec1.Sender, "Engine");
    const Signal& speed = Find(eec1, "Engine_Speed");
    EXPECT_EQ(speed.StartBit, 24);
    EXPECT_EQ(speed.Length, 16);
    EXPECT_EQ(speed.Order, ByteOrder::Little);
    EXPECT_FALSE(speed.Signed);
    EXPECT_DOUBLE_EQ(speed.Factor.Value, 0.125);
    EXPECT_EQ(speed.Unit, "rpm");
    EXPECT_EQ(speed.Spn, 190);
    EXPECT_EQ(speed.LongName, "Engine Speed \xE2\x80\x93 SPN 190");
    EXPECT_EQ(speed.ShownName(), speed.LongName);
    EXPECT_EQ(speed.RangeBits, 16);  // unsigned 16 bits of a J1939 message
    EXPECT_EQ(Find(eec1, "Torque_Mode").Receivers, "Cluster,Engine");
    // The same value twice keeps the later text; quotes unescaped; sorted.
    const Signal& mode = Find(eec1, "Torque_Mode");
    ASSERT_EQ(mode.Values.size(), 2u);
    EXPECT_EQ(mode.Values[0].Raw, 0);
    EXPECT_EQ(mode.Values[0].Text, "Idle");
    EXPECT_EQ(mode.Values[1].Text, "Not \"available\"");

    // The default VFrameFormat (ExtendedCAN) and no ProtocolType: no J1939.
    const Message& temps = Find(db, "Temps");
    EXPECT_FALSE(temps.J1939);
    const Signal& coolant = Find(temps, "Coolant_Temp");
    EXPECT_EQ(coolant.Order, ByteOrder::Big);
    EXPECT_EQ(coolant.Unit,
              "\xC2\xB0"
              "C");  // Windows-1252 read as such
    EXPECT_DOUBLE_EQ(coolant.Offset.Value, -40);
    EXPECT_EQ(coolant.RangeBits, 0);
    const Signal& big = Find(temps, "Offset_Big");
    EXPECT_TRUE(big.Signed);
    EXPECT_EQ(big.FirstByte, 1u);
    EXPECT_EQ(big.EndByte, 3u);  // bits 13..8, then 23..19
    const Signal& little = Find(temps, "Odd_Little");
    EXPECT_EQ(little.FirstByte, 4u);
    EXPECT_EQ(little.EndByte, 6u);
    EXPECT_EQ(Find(temps, "Ratio").Type, ValueType::Float32);

    const Message& gauges = Find(db, "Gauges");
    EXPECT_FALSE(gauges.Extended);
    EXPECT_EQ(gauges.Id, 291u);
    EXPECT_EQ(gauges.Transmitters, "Cluster,Engine");
    EXPECT_TRUE(gauges.Multiplexed);
    const Signal& pressure = Find(gauges, "Pressure");
    EXPECT_EQ(pressure.Multiplexor, 0u);
    ASSERT_EQ(pressure.MuxRanges.size(), 1u);
    EXPECT_EQ(pressure.MuxRanges[0].First, 1u);
    const Signal& sub = Find(gauges, "Sub");
    EXPECT_TRUE(sub.IsMultiplexor);
    EXPECT_EQ(sub.MuxValue, 3);
    const Signal& deep = Find(gauges, "Deep");
    EXPECT_EQ(deep.Multiplexor, 3u);  // Sub, as SG_MUL_VAL_ says
    ASSERT_EQ(deep.MuxRanges.size(), 2u);
    EXPECT_EQ(deep.MuxRanges[0].Last, 7u);
    EXPECT_EQ(deep.MuxRanges[1].First, 9u);

    // The sections skipped are noted once each.
    ASSERT_EQ(db.Notes.size(), 2u);
    EXPECT_NE(db.Notes[0].Text.find("EV_"), std::string::npos);
    EXPECT_EQ(db.Notes[1].Line, 45u);  // SIG_GROUP_
}

TEST(DbcReaderTest, ProtocolTypeMakesEveryExtendedMessageJ1939) {
    const DbcResult result = ReadDbcText(
        "VERSION \"\"\nBU_:\n"
        "BO_ 2566834942 DM1: 8 Vector__XXX\n"
        " SG_ Lamps : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
        "BO_ 100 Plain: 8 Vector__XXX\n"
        "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n",
        "j.dbc");
    ASSERT_TRUE(result.Db) << result.Error;
    EXPECT_TRUE(result.Db->Messages[0].J1939);
    EXPECT_EQ(result.Db->Messages[0].Pgn, 65226u);
    EXPECT_FALSE(result.Db->Messages[1].J1939);  // an 11-bit identifier
}

// Every refusal names the file and the line, and says what was wrong.
TEST(DbcReaderTest, RefusesWhatItCannotTakeAtItsLine) {
    const std::string head = "VERSION \"\"\nBU_: A\nBO_ 2364540158 EEC1: 8 A\n";
    struct Case {
        std::string Text;
        std::string_view Error;
    };
    const Case cases[] = {
        {"", "x.dbc: empty; not a DBC file"},
        {"(1634254884.935126) can1 0CF00100#FF\n",
         "x.dbc:1: not a DBC file: expected a DBC keyword"},
        {"\n\nBO_TX 1 : A;\n", "x.dbc:3: not a DBC file: 'BO_TX' is no DBC keyword"},
        {head + " SG_ S : 0|0@1+ (1,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S: a length of 0 bits"},
        {head + " SG_ S : 0|70000@1+ (1,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S length: 70000 is out"},
        {head + " SG_ S : 4|72@1+ (1,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S: a signal of more than"},
        {head + " SG_ S : 0|8@1+ (nan,0) [0|0] \"\" A\n",
         "x.dbc:4: SG_ S factor: expected a number, found 'nan'"},
        {head + " SG_ S : 0|8@2+ (1,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S: expected the byte order"},
        {head + " SG_ S : 0|8@1+ (1e999,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S factor: 1e999 is out"},
        {head + " SG_ S : 0|8@1+ (1,0) [0|0] \"unit A\n\n", "x.dbc:4: SG_ S unit: the quoted"},
        {head + " SG_ S m1 : 0|8@1+ (1,0) [0|0] \"\" A\n",
         "x.dbc:4: SG_ S: multiplexed, but message EEC1 has no multiplexor (M)"},
        {head + " SG_ S X1 : 0|8@1+ (1,0) [0|0] \"\" A\n", "x.dbc:4: SG_ S: 'X1' is no multiplex"},
        {" SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\n", "x.dbc:1: SG_ outside a message"},
        {"BO_ 2048 Big: 8 A\n", "x.dbc:1: BO_: identifier 2048 (0x800) is more than 11 bits"},
        {"BO_ 2684354560 Bad: 8 A\n", "x.dbc:1: BO_: identifier 2684354560 has bits set above"},
        {head + "BO_ 2364540158 Again: 8 A\n",
         "x.dbc:4: BO_: identifier 2364540158 is defined a second time (first at line 3)"},
        {head + " SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\nSIG_VALTYPE_ 2364540158 S : 1;\n",
         "x.dbc:5: SIG_VALTYPE_: signal S is 8 bits long; a 32-bit float must be 32 bits"},
        {head + " SG_ A M : 0|8@1+ (1,0) [0|0] \"\" A\n SG_ B m1M : 8|8@1+ (1,0) [0|0] \"\" A\n"
                "SG_MUL_VAL_ 2364540158 B B 1-1;\n",
         "x.dbc:5: SG_ B: its multiplexors select each other in a loop"},
        {head + " SG_ A M : 0|8@1+ (1,0) [0|0] \"\" A\n SG_ B m1 : 8|8@1+ (1,0) [0|0] \"\" A\n"
                "SG_MUL_VAL_ 2364540158 B A 3-1;\n",
         "x.dbc:6: SG_MUL_VAL_ 2364540158 B: expected a range of values FIRST-LAST, found '3-1'"},
        {head + "CM_ SG_ 2364540158 S \"never closed;\n", "x.dbc:4: CM_: the quoted text"},
        {head + "BA_ \"SPN\" SG_ 2364540158\n", "x.dbc:5: BA_ \"SPN\" SG_ identifier: expected"},
        {head + "EV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A\n", "x.dbc:4: EV_: no ';' ends it"},
        // A statement's subject is gone with it (found by fuzz_dbc).
        {head + "BA_ \"AnAttributeNameLongerThanAShortString\" 1;\n: x\n",
         "x.dbc:5: between sections: expected a DBC keyword, found ':'"},
    };
    for (const Case& c : cases) {
        const DbcResult result = ReadDbcText(c.Text, "x.dbc");
        EXPECT_FALSE(result.Db) << c.Text;
        EXPECT_EQ(result.Error.substr(0, c.Error.size()), c.Error) << result.Error;
    }
}

TEST(DbcReaderTest, NotesWhatNamesNothingAndLoadsTheRest) {
    const DbcResult result = ReadDbcText(
        "BO_ 100 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\n"
        "CM_ SG_ 100 Gone \"a comment on a signal no longer there\";\n"
        "BA_ \"SPN\" SG_ 101 S 1;\nVAL_ 100 Gone 1 \"x\";\n",
        "n.dbc");
    ASSERT_TRUE(result.Db) << result.Error;
    ASSERT_EQ(result.Db->Notes.size(), 2u);
    EXPECT_EQ(result.Db->Notes[0].Line, 4u);
    EXPECT_EQ(result.Db->Notes[0].Text, "BA_ SG_ of message 101, which no BO_ defines: left");
    EXPECT_EQ(result.Db->Notes[1].Line, 5u);
}

// What is read but may not be what the file meant is warned of at its line:
// a signal named twice (both kept, each shown by a name of its own), a long
// name another signal is shown by, a signal beyond its message's length,
// J1939 messages whose identifiers differ only in priority.
TEST(DbcReaderTest, WarnsOfWhatMayNotBeMeantAndLoadsIt) {
    const DbcResult result = ReadDbcText(
        "BO_ 2566852641 PropB: 8 A\n"               // line 1: 18FF1021
        " SG_ Mode : 0|4@1+ (1,0) [0|0] \"\" A\n"   // 2
        " SG_ Mode : 4|4@1+ (1,0) [0|0] \"\" A\n"   // 3: a second Mode
        " SG_ Level : 8|8@1+ (1,0) [0|0] \"\" A\n"  // 4: long name Mode
        " SG_ Mode : 16|8@1+ (1,0) [0|0] \"\" A\n"  // 5: a third
        " SG_ Far : 56|16@1+ (1,0) [0|0] \"\" A\n"  // 6: bytes 7 and 8
        "BO_ 2365526049 PropB_Fast: 8 A\n"          // 7: 0CFF1021, priority 3
        "BO_ 2565808387 PropA_To21: 8 A\n"          // 8: 18EF2103
        "BO_ 2632917251 PropA_Again: 8 A\n"         // 9: 1CEF2103
        "BO_ 2565808643 PropA_To22: 8 A\n"          // 10: 18EF2203, another DA
        "BO_ 2566852642 Plain: 1 A\n"               // 11: not J1939 (below)
        " SG_ Bit : 0|8@1+ (1,0) [0|0] \"\" A\n"
        "BO_ 2365526050 Plain_Fast: 8 A\n"  // 13: 0CFF1022, not J1939
        "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"ExtendedCAN\",\"J1939PG\";\n"
        "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n"
        "BA_ \"VFrameFormat\" BO_ 2566852642 0;\nBA_ \"VFrameFormat\" BO_ 2365526050 0;\n"
        "BA_ \"SystemSignalLongSymbol\" SG_ 2566852641 Level \"Mode\";\n"
        "BA_ \"SPN\" SG_ 2566852641 Mode 1000;\n",
        "w.dbc");
    ASSERT_TRUE(result.Db) << result.Error;
    const Database& db = *result.Db;
    const std::vector<std::pair<std::uint32_t, std::string_view>> expected = {
        {3,
         "SG_ Mode: message PropB has a signal of this name already (line 2), the one BA_, "
         "VAL_ and SIG_VALTYPE_ lines name; this one is shown as Mode#2"},
        {4, "SG_ Level: shown as Mode, as signal Mode (line 2) is; this one is shown as Mode#3"},
        {5,
         "SG_ Mode: message PropB has a signal of this name already (line 2), the one BA_, "
         "VAL_ and SIG_VALTYPE_ lines name; this one is shown as Mode#4"},
        {6,
         "SG_ Far: needs 9 bytes, more than message PropB's length of 8; it is read only "
         "from data that long"},
        {7,
         "BO_ PropB_Fast: message PropB (line 1) has the same PGN 65296, source 0x21, its "
         "identifier differing only in priority: frames match PropB, never this one"},
        {9,
         "BO_ PropA_Again: message PropA_To21 (line 8) has the same PGN 61184, source 0x03 "
         "and destination 0x21, its identifier differing only in priority: frames match "
         "PropA_To21, never this one"},
    };
    ASSERT_EQ(db.Warnings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(db.Warnings[i].Line, expected[i].first);
        EXPECT_EQ(db.Warnings[i].Text, expected[i].second);
    }
    EXPECT_TRUE(db.Notes.empty());
    const std::vector<Signal>& signals = db.Messages[0].Signals;
    ASSERT_EQ(signals.size(), 5u);
    std::vector<std::string_view> shown;
    for (const Signal& s : signals) shown.push_back(db.Messages[0].NameOf(s));
    EXPECT_EQ(shown, (std::vector<std::string_view>{"Mode", "Mode#2", "Mode#3", "Mode#4", "Far"}));
    EXPECT_EQ(signals[0].Spn, 1000);  // the first of the name
    EXPECT_EQ(signals[1].Spn, kNoSpn);
    EXPECT_TRUE(signals[4].OutsideMessage);
    EXPECT_FALSE(signals[3].OutsideMessage);
    EXPECT_TRUE(db.Messages[5].OwnNames.empty());  // each its own name
}

// A file's warnings are bounded as its notes are.
TEST(DbcReaderTest, KeepsTheFirstWarningsAndCountsTheRest) {
    std::string text = "BO_ 1 M: 1 A\n";
    for (int i = 0; i < 100; ++i) {
        text += " SG_ S" + std::to_string(i) + " : 8|8@1+ (1,0) [0|0] \"\" A\n";
    }
    const DbcResult result = ReadDbcText(text, "b.dbc");
    ASSERT_TRUE(result.Db) << result.Error;
    ASSERT_EQ(result.Db->Warnings.size(), Database::kMaxNotes);
    EXPECT_EQ(result.Db->Warnings.back().Line, 1 + Database::kMaxNotes);
    EXPECT_EQ(result.Db->WarningsLeftOut, 100 - Database::kMaxNotes);
}

// The J1939 DBC Debian ships with python3-canmatrix: 357 messages, names cut
// to 32 characters (some twice in one message), long names in UTF-8, ranges
// beyond a double's and texts of up to 13824 bits.
TEST(DbcReaderTest, ReadsCanmatrixJ1939Dbc) {
    const std::string path = "/usr/lib/python3/dist-packages/canmatrix/j1939.dbc";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " (python3-canmatrix) absent";
    const DbcResult result = ReadDbcFile(path);
    ASSERT_TRUE(result.Db) << result.Error;
    const Database& db = *result.Db;
    EXPECT_EQ(db.Messages.size(), 357u);
    EXPECT_TRUE(db.Notes.empty());
    // 8 signals named as an earlier one of their message, 32 texts and
    // values beyond their message's 8 bytes.
    EXPECT_EQ(db.Warnings.size(), 40u);
    std::size_t signals = 0;
    for (const Message& m : db.Messages) {
        EXPECT_TRUE(m.J1939) << m.Name;
        signals += m.Signals.size();
    }
    EXPECT_EQ(signals, db.SignalCount);
    const Message& eec1 = Find(db, "EEC1");
    EXPECT_EQ(eec1.Pgn, 61444u);
    EXPECT_EQ(Find(eec1, "Engine_Speed").Spn, 190);
    const Message& di = Find(db, "DI");
    const Signal& driver = Find(di, "Driver_1_identification");
    EXPECT_EQ(driver.Type, ValueType::Bytes);
    EXPECT_EQ(driver.Length, 13824);
    EXPECT_TRUE(std::isinf(driver.Maximum));
}

TEST(DbcReaderTest, ReadsAFileByNameOrSaysWhyNot) {
    const DbcResult missing = ReadDbcFile("/nonexistent/x.dbc");
    EXPECT_FALSE(missing.Db);
    EXPECT_EQ(missing.Error, "/nonexistent/x.dbc: No such file or directory");
    const DbcResult directory = ReadDbcFile("/");
    EXPECT_EQ(directory.Error, "/: Is a directory");
}

}  // namespace
}  // namespace varnock::cli::dbc
