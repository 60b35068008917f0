#include "analysis/Nodes.h"

#include <algorithm>

#include "varnock/J1939.h"

namespace varnock::cli {

namespace {

constexpr std::uint8_t kPfTpCm = 0xEC;
constexpr std::uint8_t kPfEtpCm = 0xC8;
constexpr std::uint8_t kPfAddressClaimed = 0xEE;
constexpr std::uint8_t kTpRts = 16, kTpBam = 32, kEtpRts = 20;

}  // namespace

NodeTable::NodeTable(const FrameFilter& filter)
    : filter_(filter), filtering_(filter.Active()), rows_(kMaxBuses * 256) {}

void NodeTable::Line(const InputLine&, std::uint64_t, const LogLine& recognised) {
    if (recognised.kind != LineKind::Frame) return;
    const CanFrame& frame = recognised.frame;
    // A delta counts for the times after it whatever frame it is on; a date
    // is read in order for the hour the clocks go back.
    const bool kept = TimeAxis::Keeps(frame);
    FrameTime time;
    if (kept) [[unlikely]]
        time = axis_.Read(recognised);
    if (!frame.extended || frame.error) return;
    const std::uint32_t id = frame.id & kCanIdMask29;
    if (filtering_ && !filter_.Matches(DecodeJ1939(id))) return;
    const int bus = buses_.Index(frame.iface);
    if (bus < 0) [[unlikely]] {
        ++untracked_;
        return;
    }
    const auto sa = static_cast<std::uint8_t>(id);
    const std::size_t at = static_cast<std::size_t>(bus) * 256 + sa;
    Row& row = rows_[at] ? *rows_[at] : NewRow(at, bus, sa);
    ++row.Frames;
    row.AddPgn(PgnIndex(id >> 8));
    if (frame.time.size() - 1 < kMaxTimeText) {  // a time, and no longer than one
        if (IsCopiedTime(recognised)) [[likely]] {
            row.Times.Add(CopiedClock(frame.time));
        } else {
            row.Times.Add(ClockOf(recognised, kept ? time : axis_.Read(recognised)));
        }
    }
    if ((id & 0x03000000) != 0 || frame.remote || !frame.hasData) return;
    const auto pf = static_cast<std::uint8_t>(id >> 16);
    if (pf == kPfAddressClaimed) [[unlikely]] {
        Claim(row, frame);
    } else if (pf == kPfTpCm || pf == kPfEtpCm) [[unlikely]] {
        Announcement(row, frame);
    }
}

NodeTable::Row& NodeTable::NewRow(std::size_t at, int bus, std::uint8_t sa) {
    rows_[at] = std::make_unique<Row>();
    Row& row = *rows_[at];
    row.Bus = static_cast<std::uint16_t>(bus);
    row.Sa = sa;
    return row;
}

void NodeTable::Claim(Row& row, const CanFrame& frame) {
    const std::optional<j1939::Name> name =
        j1939::DecodeName(std::span<const std::uint8_t>(frame.data.data(), frame.len));
    if (!name) return;
    ++row.Claims;
    if (row.HasName && row.Name.raw != name->raw && row.Sa != j1939::kNullAddress) {
        row.Conflict = true;
    }
    row.Name = *name;
    row.HasName = true;
}

void NodeTable::Announcement(Row& row, const CanFrame& frame) {
    if (frame.len != 8) return;
    const std::uint8_t control = frame.data[0];
    const bool tp = static_cast<std::uint8_t>(frame.id >> 16) == kPfTpCm;
    if (tp ? control != kTpRts && control != kTpBam : control != kEtpRts) return;
    const std::uint32_t carried =
        (frame.data[5] | std::uint32_t{frame.data[6]} << 8 | std::uint32_t{frame.data[7]} << 16) &
        0x3FFFF;
    row.AddPgn(PgnIndex(carried));
}

std::vector<const NodeTable::Row*> NodeTable::Sorted() const {
    const std::vector<std::uint32_t> ranks = buses_.Ranks();
    std::vector<const Row*> rows;
    for (const std::unique_ptr<Row>& row : rows_) {
        if (row) rows.push_back(row.get());
    }
    std::sort(rows.begin(), rows.end(), [&ranks](const Row* a, const Row* b) {
        if (a->Bus != b->Bus) return ranks[a->Bus] < ranks[b->Bus];
        return a->Sa < b->Sa;
    });
    return rows;
}

}  // namespace varnock::cli
