#include "varnock/CalculatorState.h"

#include <cstddef>

namespace varnock {

void InitializeCalculatorState(CalculatorState& state) {
    state.Priority = 6;
    state.ExtDataPage = 0;
    state.DataPage = 0;
    state.PduFormat = 234;
    state.PduSpecific = 0;
    state.SourceAddress = 249;
    // Mode "PGN & CAN ID": the six identifier fields editable, the PGN and
    // CAN identifier fields read-only.
    for (std::size_t i = 0; i < state.FieldColors.size(); ++i) {
        state.FieldColors[i] = i < 6 ? kSystemWindowBackground : kSystemButtonFace;
    }
    state.PgnNames.Fill();
}

}  // namespace varnock
