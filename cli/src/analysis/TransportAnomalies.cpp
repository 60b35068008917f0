#include "analysis/TransportAnomalies.h"

#include <fmt/format.h>

#include <algorithm>

#include "text/Escape.h"
#include "text/Messages.h"
#include "varnock/j1939/Diagnostics.h"

namespace varnock::cli {

namespace {

// Each kind, one and more of it, in the order of j1939::AnomalyKind, then
// the diagnostic messages' trailing bytes.
struct KindWords {
    std::string_view One, Many;
};
constexpr KindWords kKindWords[] = {
    {"data packet in no open session", "data packets in no open session"},
    {"data packet numbered 0 or past its session's packets",
     "data packets numbered 0 or past their session's packets"},
    {"data packet sent again", "data packets sent again"},
    {"BAM packet less than 50 ms after the one before",
     "BAM packets less than 50 ms after the one before"},
    {"short last data packet taken", "short last data packets taken"},
    {"diagnostic message with bytes after its last whole trouble code",
     "diagnostic messages with bytes after their last whole trouble code"},
};

}  // namespace

void TransportAnomalies::BeginInput(std::string_view name) { name_.assign(name); }

void TransportAnomalies::Add(const j1939::Anomaly& anomaly) {
    Count(static_cast<std::size_t>(anomaly.kind), anomaly.line, anomaly.text);
}

void TransportAnomalies::Count(std::size_t kind, std::uint64_t line, std::string_view text) {
    ++counts_[kind];
    if (strict_) Complain(fmt::format("{}:{}: {}", Printable(name_), line, text));
}

void TransportAnomalies::CheckTrailingBytes(const j1939::Message& m) {
    const std::string_view name = j1939::DiagnosticMessageName(m.pgn);
    if (name.empty() || !m.complete || m.data.size() < 2) return;
    const std::size_t trailing = (m.data.size() - 2) % j1939::kDtcSize;
    const auto tail = m.data.last(trailing);
    if (std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0xFF; })) return;
    ++counts_[j1939::kAnomalyKinds];
    if (!strict_) return;  // the text only to be said
    Complain(
        fmt::format("{}:{}: {} from 0x{:02X} of {} bytes: the last {} make no whole trouble code",
                    Printable(name_), m.line, name, m.sa, m.data.size(), trailing));
}

std::uint64_t TransportAnomalies::Total() const noexcept {
    std::uint64_t total = 0;
    for (const std::uint64_t n : counts_) total += n;
    return total;
}

std::string TransportAnomalies::Summary() const {
    const std::uint64_t total = Total();
    if (total == 0) return {};
    std::string text = fmt::format("{} transport {}:", total, total == 1 ? "anomaly" : "anomalies");
    const char* comma = "";
    for (std::size_t i = 0; i < kKinds; ++i) {
        if (counts_[i] == 0) continue;
        text += fmt::format("{} {} {}", comma, counts_[i],
                            counts_[i] == 1 ? kKindWords[i].One : kKindWords[i].Many);
        comma = ",";
    }
    if (!strict_) text += " (--strict names each)";
    return text;
}

}  // namespace varnock::cli
