#pragma once

// Everything the calculator knows lives in one record, owned by the window.
// The edit handlers store accepted field values into it, the text checks leave
// their verdict in it, the mode handlers save the fields' colours in it and the
// calculate command computes from it and writes its results back.

#include <array>
#include <cstdint>

#include "varnock/PgnNameTable.h"

namespace varnock {

// A colour as the forms toolkit writes it: with the top bit set it names a
// system colour by the index in its low byte, otherwise the low three bytes
// are red, green and blue, red lowest.
using ColorValue = std::uint32_t;

inline constexpr ColorValue kSystemWindowBackground = 0x80000005;  // an editable field
inline constexpr ColorValue kSystemButtonFace = 0x8000000F;        // a read-only field
inline constexpr ColorValue kSystemWindowText = 0x80000008;
inline constexpr ColorValue kSystemButtonText = 0x80000012;
inline constexpr ColorValue kRed = 0x000000FF;  // a decimal field whose text was rejected
inline constexpr ColorValue kGreen = 0x00008000;
inline constexpr ColorValue kBlue = 0x00FF0000;

inline constexpr int kFieldCount = 10;

// The flag, the PGN and the CAN identifier hold no value until first written.
// An empty value counts as 0 in every use and is not true, so they start as
// false and 0: nothing can tell the two apart.
struct CalculatorState {
    PgnNameTable PgnNames;
    bool ErrorFlag = false;  // the verdict of the most recent text check: true = failed
    std::array<ColorValue, kFieldCount> FieldColors{};  // FieldColors[k - 1] belongs to field k
    std::int16_t Priority = 0;                          // 0 to 7
    std::int16_t ExtDataPage = 0;                       // 0 or 1
    std::int16_t DataPage = 0;                          // 0 or 1
    std::int16_t PduFormat = 0;                         // 0 to 255
    std::int16_t PduSpecific = 0;                       // 0 to 255
    std::int32_t SourceAddress = 0;                     // 0 to 255
    std::int32_t PgnValue = 0;                          // 0 to 262143
    std::int32_t CanIdValue = 0;                        // 0 to 536870911
    std::int32_t LastNumber = 0;  // rounded value of the last text that passed the decimal test
};

// The start-up sequence: the defaults that agree with the window as designed,
// the colours of mode "PGN & CAN ID", and last the name table. The flag, the
// PGN, the CAN identifier and LastNumber are left as they are.
void InitializeCalculatorState(CalculatorState& state);

}  // namespace varnock
