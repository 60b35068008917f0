#include "varnock/CalculatorState.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "varnock/IdentifierCodec.h"
#include "varnock/TextConversion.h"

namespace varnock {
namespace {

// What the record holds before start-up: untouched, or left over from earlier use.
struct PriorState {
    const char* Label;
    bool ErrorFlag;
    std::int32_t PgnValue;
    std::int32_t CanIdValue;
    std::int32_t LastNumber;
    bool ScrambleDefaults;  // put other values in every field start-up sets
};

const PriorState kPriorStates[] = {
    {"fresh record", false, 0, 0, 0, false},
    {"results already written", true, 130576, 167645184, -5, true},
    {"only the flag set", true, 0, 0, 0, true},
};

TEST(CalculatorStateTest, StartUpSetsTheDefaultsAndLeavesResultsAlone) {
    for (const auto& prior : kPriorStates) {
        SCOPED_TRACE(prior.Label);
        CalculatorState state;
        state.ErrorFlag = prior.ErrorFlag;
        state.PgnValue = prior.PgnValue;
        state.CanIdValue = prior.CanIdValue;
        state.LastNumber = prior.LastNumber;
        if (prior.ScrambleDefaults) {
            state.Priority = 1;
            state.ExtDataPage = 1;
            state.DataPage = 1;
            state.PduFormat = 240;
            state.PduSpecific = 4;
            state.SourceAddress = 3;
            state.FieldColors.fill(kRed);
        }

        InitializeCalculatorState(state);

        EXPECT_EQ(state.Priority, 6);
        EXPECT_EQ(state.ExtDataPage, 0);
        EXPECT_EQ(state.DataPage, 0);
        EXPECT_EQ(state.PduFormat, 234);
        EXPECT_EQ(state.PduSpecific, 0);
        EXPECT_EQ(state.SourceAddress, 249);
        // Mode "PGN & CAN ID": fields 1-6 editable, 7-10 read-only.
        const std::array<ColorValue, kFieldCount> colors = {
            0x80000005, 0x80000005, 0x80000005, 0x80000005, 0x80000005,
            0x80000005, 0x8000000F, 0x8000000F, 0x8000000F, 0x8000000F};
        EXPECT_EQ(state.FieldColors, colors);
        EXPECT_EQ(state.PgnNames.Lookup(59904), "Request");

        EXPECT_EQ(state.ErrorFlag, prior.ErrorFlag);
        EXPECT_EQ(state.PgnValue, prior.PgnValue);
        EXPECT_EQ(state.CanIdValue, prior.CanIdValue);
        EXPECT_EQ(state.LastNumber, prior.LastNumber);
    }
}

// The defaults describe a Request from the service tool.
TEST(CalculatorStateTest, DefaultsComposeTheRequestIdentifier) {
    CalculatorState state;
    InitializeCalculatorState(state);
    const std::int32_t pgn =
        ComposePgn(state.ExtDataPage, state.DataPage, state.PduFormat, state.PduSpecific);
    const std::int32_t canId = ComposeCanId(state.Priority, pgn, state.SourceAddress);
    EXPECT_EQ(pgn, 59904);
    EXPECT_EQ(canId, 417988857);
    EXPECT_EQ(Int32ToHexText(pgn), "EA00");
    EXPECT_EQ(Int32ToHexText(canId), "18EA00F9");
    EXPECT_EQ(state.PgnNames.Lookup(pgn), "Request");
}

}  // namespace
}  // namespace varnock
