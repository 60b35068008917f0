#pragma once

// What the transport frames of a run did wrong without ending a session
// (j1939::Anomaly: a data packet in no open session, numbered 0 or past its
// session's packets, sent again, a BAM's packets less than 50 ms apart, a
// short last packet taken), and the diagnostic messages (DM1, DM2, DM6, DM12,
// DM23) whose bytes after their last whole trouble code are not FF padding:
// counted by kind, and with --strict each named on standard error as it is
// found, `varnock-cli: FILE:LINE: reason`. They do not change the exit
// status: they are the bus's, not the log's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "varnock/j1939/Diagnostics.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

class TransportAnomalies {
public:
    explicit TransportAnomalies(bool strict) noexcept : strict_(strict) {}

    // `name` is the input as the user gave it, "-" for standard input.
    void BeginInput(std::string_view name);
    void Add(const j1939::Anomaly& anomaly);
    // Counts a complete diagnostic message whose bytes after its last whole
    // trouble code are not all FF; any other message costs a test of its PGN.
    void CheckDiagnostic(const j1939::Message& message) {
        switch (message.pgn) {
            case j1939::kPgnDm1:
            case j1939::kPgnDm2:
            case j1939::kPgnDm6:
            case j1939::kPgnDm12:
            case j1939::kPgnDm23: CheckTrailingBytes(message); return;
            default: return;
        }
    }

    std::uint64_t Total() const noexcept;
    // "3 transport anomalies: 2 data packets in no open session, 1 BAM packet
    // less than 50 ms after the one before (--strict names each)"; empty when none.
    std::string Summary() const;

private:
    static constexpr std::size_t kKinds = j1939::kAnomalyKinds + 1;  // and trailing DM bytes
    void CheckTrailingBytes(const j1939::Message& message);
    void Count(std::size_t kind, std::uint64_t line, std::string_view text);

    bool strict_;
    std::string name_;
    std::array<std::uint64_t, kKinds> counts_{};
};

}  // namespace varnock::cli
