#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "varnock/j1939/Diagnostics.h"
#include "varnock/j1939/Management.h"
#include "varnock/j1939/Name.h"

namespace varnock::j1939 {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<Dtc> Codes(const DiagnosticReport& report) { return {report.begin(), report.end()}; }

// --- DM1 and the messages of its layout -------------------------------------

TEST(DiagnosticTest, Dm1WithThreeCodes) {
    // A multi-packet DM1 as it comes out of the transport protocol.
    const Bytes data{0x43, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0x54,
                     0x00, 0x09, 0x08, 0xED, 0x14, 0x1F, 0x01};
    const std::optional<DiagnosticReport> report = DecodeDiagnostic(data);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lamps, (Lamps{Lamp::On, Lamp::Off, Lamp::Off, Lamp::NotAvailable, Flash::None,
                                    Flash::None, Flash::None, Flash::None}));
    const std::vector<Dtc> expected{{191, 9, 8, 0}, {84, 9, 8, 0}, {5357, 31, 1, 0}};
    EXPECT_EQ(Codes(*report), expected);
    ASSERT_EQ(report->Count(), 3u);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(report->At(i), expected[i]);
}

TEST(DiagnosticTest, SingleFrameDm1WithOneCodeIgnoresItsPadding) {
    // Amber warning on; SPN 110 FMI 3, once; the last two bytes are padding.
    const Bytes data{0x04, 0xFF, 0x6E, 0x00, 0x03, 0x01, 0xFF, 0xFF};
    const std::optional<DiagnosticReport> report = DecodeDiagnostic(data);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lamps.amberWarning, Lamp::On);
    EXPECT_EQ(report->lamps.mil, Lamp::Off);
    EXPECT_EQ(Codes(*report), (std::vector<Dtc>{{110, 3, 1, 0}}));
}

TEST(DiagnosticTest, EachLampAndFlashHasItsOwnTwoBits) {
    // 10 01 11 00 and 01 00 10 11, every value in a different place.
    const std::optional<DiagnosticReport> report = DecodeDiagnostic(Bytes{0x9C, 0x4B});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lamps, (Lamps{Lamp::Error, Lamp::On, Lamp::NotAvailable, Lamp::Off,
                                    Flash::Fast, Flash::Slow, Flash::Reserved, Flash::None}));
    EXPECT_TRUE(report->Empty());
}

TEST(DiagnosticTest, CodeFieldsTakeTheirBits) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        Dtc dtc;
    };
    const Case cases[] = {
        {{0xED, 0x14, 0xFF, 0x81}, {0x714ED, 31, 1, 1}},   // SPN's top 3 bits, CM set
        {{0xFF, 0xFF, 0xE0, 0x7F}, {0x7FFFF, 0, 127, 0}},  // widest SPN, no FMI bits
        {{0x00, 0x00, 0x1F, 0x80}, {0, 31, 0, 1}},         // FMI and CM alone
        {{0x01, 0x02, 0x23, 0x05}, {0x10201, 3, 5, 0}},    // each byte in its place
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeDtc(c.bytes), c.dtc) << int(c.bytes[0]) << ' ' << int(c.bytes[2]);
    }
}

TEST(DiagnosticTest, ListEndsAtNoCodePaddingOrAShortCode) {
    struct Case {
        const char* what;
        Bytes data;
        std::size_t count;
    };
    const Case cases[] = {
        {"a DM1 with no active code", {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}, 0},
        {"no active code with an occurrence byte", {0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF}, 0},
        {"four FF bytes", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"a code cut short", {0x40, 0xFF, 0xBF, 0x00, 0x09}, 0},
        {"the lamp bytes alone", {0x40, 0xFF}, 0},
        {"a code, then no code", {0x40, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0, 0, 0, 0}, 1},
        {"a code, then FF padding",
         {0x40, 0xFF, 0xBF, 0x00, 0x09, 0x08, 0xFF, 0xFF, 0xFF, 0xFF},
         1},
        {"a code of FF bytes but one", {0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, 1},
    };
    for (const Case& c : cases) {
        const std::optional<DiagnosticReport> report = DecodeDiagnostic(c.data);
        ASSERT_TRUE(report) << c.what;
        EXPECT_EQ(report->Count(), c.count) << c.what;
        EXPECT_EQ(static_cast<std::size_t>(std::distance(report->begin(), report->end())), c.count)
            << c.what;
    }
}

TEST(DiagnosticTest, FewerThanTheLampBytesIsNoReport) {
    EXPECT_FALSE(DecodeDiagnostic(Bytes{}));
    EXPECT_FALSE(DecodeDiagnostic(Bytes{0x40}));
}

TEST(DiagnosticTest, NamesTheMessagesOfTheLayoutOnly) {
    EXPECT_EQ(DiagnosticMessageName(65226), "DM1");
    EXPECT_EQ(DiagnosticMessageName(65227), "DM2");
    EXPECT_EQ(DiagnosticMessageName(65231), "DM6");
    EXPECT_EQ(DiagnosticMessageName(65236), "DM12");
    EXPECT_EQ(DiagnosticMessageName(64949), "DM23");
    EXPECT_EQ(DiagnosticMessageName(65228), "");  // DM3 clears, it reports nothing
    EXPECT_EQ(DiagnosticMessageName(65226 + (1u << 16)), "");
}

TEST(DiagnosticTest, Texts) {
    EXPECT_EQ(FmiText(0), "data valid but above normal operational range - most severe level");
    EXPECT_EQ(FmiText(9), "abnormal update rate");
    EXPECT_EQ(FmiText(18), "data valid but below normal operating range - moderately severe level");
    EXPECT_EQ(FmiText(21), "data drifted low");
    EXPECT_EQ(FmiText(22), "reserved for SAE assignment");
    EXPECT_EQ(FmiText(31), "condition exists");
    EXPECT_EQ(FmiText(32), "");
    EXPECT_EQ(FmiText(255), "");
    for (std::uint8_t fmi = 0; fmi < 32; ++fmi) EXPECT_FALSE(FmiText(fmi).empty()) << int(fmi);

    EXPECT_EQ(LampText(Lamp::Off), "off");
    EXPECT_EQ(LampText(Lamp::On), "on");
    EXPECT_EQ(LampText(Lamp::Error), "error");
    EXPECT_EQ(LampText(Lamp::NotAvailable), "not available");
    EXPECT_EQ(FlashText(Flash::Slow), "slow");
    EXPECT_EQ(FlashText(Flash::Fast), "fast");
    EXPECT_EQ(FlashText(Flash::Reserved), "reserved");
    EXPECT_EQ(FlashText(Flash::None), "none");
}

// --- Address Claimed ----------------------------------------------------------

TEST(NameTest, EveryFieldOfAClaim) {
    // Identity 0x0ABCDE, manufacturer 10, ECU instance 5, function instance 3,
    // function 129, reserved 1, vehicle system 1, its instance 2, industry
    // group 1, arbitrary address capable; least significant byte first.
    const Bytes data{0xDE, 0xBC, 0x4A, 0x01, 0x1D, 0x81, 0x03, 0x92};
    const std::optional<Name> name = DecodeName(data);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, (Name{0x9203811D014ABCDEu, 0x0ABCDE, 10, 5, 3, 129, 1, 1, 2, 1, true}));
    EXPECT_EQ(ManufacturerName(name->manufacturer), "Cummins Inc (formerly Cummins Engine Co)");
    EXPECT_EQ(FunctionName(name->function, name->industryGroup, name->vehicleSystem),
              "Fifth Wheel Smart System");
    EXPECT_EQ(IndustryGroupName(name->industryGroup), "On-Highway Equipment");
    EXPECT_EQ(VehicleSystemName(name->industryGroup, name->vehicleSystem), "Tractor");
}

TEST(NameTest, FieldsDoNotSpillIntoEachOther) {
    const std::optional<Name> ones = DecodeName(Bytes(8, 0xFF));
    ASSERT_TRUE(ones);
    EXPECT_EQ(*ones, (Name{~0ull, 0x1FFFFF, 2047, 7, 31, 255, 1, 127, 15, 7, true}));

    // A service tool's claim: Dearborn Group (11), function 129 in group 0.
    const std::optional<Name> tool = DecodeName(Bytes{0x00, 0x00, 0x60, 0x01, 0x00, 0x81, 0, 0});
    ASSERT_TRUE(tool);
    EXPECT_EQ(*tool, (Name{0x0000810001600000u, 0, 11, 0, 0, 129, 0, 0, 0, 0, false}));
    EXPECT_EQ(ManufacturerName(tool->manufacturer), "Dearborn Group Inc.");
    EXPECT_EQ(FunctionName(129, 0, 0), "Off-board diagnostic-service tool");
}

TEST(NameTest, NeedsEightBytesAndReadsTheFirstEight) {
    EXPECT_FALSE(DecodeName(Bytes(7, 0)));
    const std::optional<Name> name = DecodeName(Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0xFF});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->raw, 1u);
    EXPECT_EQ(name->identity, 1u);
}

TEST(NameTest, ManufacturerNames) {
    EXPECT_EQ(ManufacturerName(0), "For experimental or developmental use only.");
    EXPECT_EQ(ManufacturerName(8), "Caterpillar Inc.");
    EXPECT_EQ(ManufacturerName(425), "Methode Electronics Inc, MDI");
    EXPECT_EQ(ManufacturerName(426), "");  // not assigned
    EXPECT_EQ(ManufacturerName(581), "Väderstad AB");
    EXPECT_EQ(ManufacturerName(1000), "Landmaschinen Wienhoff GmbH");
    EXPECT_EQ(ManufacturerName(1863), "Thomas G. Faria Co.");
    EXPECT_EQ(ManufacturerName(1864), "");
    EXPECT_EQ(ManufacturerName(2047), "");
}

TEST(NameTest, FunctionNames) {
    struct Case {
        std::uint8_t function, industryGroup, vehicleSystem;
        std::string_view name;
    };
    const Case cases[] = {
        {0, 3, 7, "Engine"},  // 0-127 whatever the group
        {94, 0, 0, "Auxiliary Display"},
        {95, 0, 0, ""},
        {127, 1, 0, ""},
        {128, 1, 0, "Tachograph"},
        {129, 2, 6, "Section On/Off Control"},             // the group's own meaning
        {129, 1, 2, "Off-board diagnostic-service tool"},  // none there: the global one
        {128, 5, 0, "Supplemental Engine Control Sensing"},
        {150, 4, 60, "Loran C"},
        {255, 3, 9, "Not Available"},
        {200, 7, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FunctionName(c.function, c.industryGroup, c.vehicleSystem), c.name)
            << int(c.function) << " in " << int(c.industryGroup) << '/' << int(c.vehicleSystem);
    }
    EXPECT_EQ(IndustryGroupName(2), "Agricultural and Forestry Equipment");
    EXPECT_EQ(IndustryGroupName(8), "");
    EXPECT_EQ(VehicleSystemName(2, 6), "Sprayers");
    EXPECT_EQ(VehicleSystemName(2, 0x12), "");
}

// Commanded Address: the NAME in bytes 1-8, the new address in byte 9.
TEST(NameTest, CommandedAddress) {
    const Bytes claim{0xDE, 0xBC, 0x4A, 0x01, 0x1D, 0x81, 0x03, 0x92};
    Bytes command = claim;
    command.push_back(0x21);
    const std::optional<CommandedAddress> decoded = DecodeCommandedAddress(command);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->name, *DecodeName(claim));
    EXPECT_EQ(decoded->address, 0x21);
    command.push_back(0xFF);  // more bytes than 9: the first 9 count
    EXPECT_EQ(DecodeCommandedAddress(command), decoded);
    EXPECT_FALSE(DecodeCommandedAddress(claim));  // no address
}

// Instances are counted from 1 in the name: instance 0 is the first engine.
TEST(NameTest, FunctionInstanceNames) {
    const auto named = [](std::uint8_t function, std::uint8_t instance, std::uint8_t group) {
        Name name{};
        name.function = function;
        name.functionInstance = instance;
        name.industryGroup = group;
        return FunctionInstanceName(name);
    };
    EXPECT_EQ(named(0, 0, 1), "Engine #1");
    EXPECT_EQ(named(0, 1, 1), "Engine #2");
    EXPECT_EQ(named(3, 31, 1), "Transmission #32");
    EXPECT_EQ(named(200, 0, 7), "function 200 #1");
    // As decoded from a claim: function instance 3 (bits 35-39).
    EXPECT_EQ(FunctionInstanceName(*DecodeName(Bytes{0xDE, 0xBC, 0x4A, 0x01, 0x1D, 0x81, 3, 0x92})),
              "Fifth Wheel Smart System #4");
}

// --- Request and Acknowledgement ----------------------------------------------

TEST(ManagementTest, RequestNamesItsPgnLeastSignificantByteFirst) {
    EXPECT_EQ(DecodeRequest(Bytes{0x00, 0xEE, 0x00}), 60928u);
    EXPECT_EQ(DecodeRequest(Bytes{0xCA, 0xFE, 0x00, 0xFF, 0xFF}), 65226u);
    EXPECT_EQ(DecodeRequest(Bytes{0x00, 0xEF, 0x01}), 126720u);
    EXPECT_FALSE(DecodeRequest(Bytes{0xCA, 0xFE}));
}

TEST(ManagementTest, Acknowledgements) {
    // A NACK of a request for DM1 to address 0x21.
    EXPECT_EQ(DecodeAcknowledgement(Bytes{0x01, 0xFF, 0xFF, 0xFF, 0x21, 0xCA, 0xFE, 0x00}),
              (Acknowledgement{1, 0xFF, 0x21, 65226}));
    // Each field from its own byte: control, group function, address, PGN.
    EXPECT_EQ(DecodeAcknowledgement(Bytes{0x03, 0x05, 0xAA, 0xBB, 0xF9, 0x01, 0x02, 0x03}),
              (Acknowledgement{3, 5, 0xF9, 0x030201}));
    EXPECT_FALSE(DecodeAcknowledgement(Bytes(7, 0)));

    EXPECT_EQ(AcknowledgementControlText(0), "ack");
    EXPECT_EQ(AcknowledgementControlText(1), "nack");
    EXPECT_EQ(AcknowledgementControlText(2), "access denied");
    EXPECT_EQ(AcknowledgementControlText(3), "cannot respond");
    EXPECT_EQ(AcknowledgementControlText(4), "");
}

}  // namespace
}  // namespace varnock::j1939
