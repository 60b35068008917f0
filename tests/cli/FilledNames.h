#pragma once

// The filled PGN name table, built once for a whole test program.

#include "varnock/PgnNameTable.h"

namespace varnock::cli {

inline const PgnNameTable& Names() {
    static const PgnNameTable table = [] {
        PgnNameTable filled;
        filled.Fill();
        return filled;
    }();
    return table;
}

}  // namespace varnock::cli
