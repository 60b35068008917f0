#include "analysis/BusLoad.h"

#include <cmath>

namespace varnock::cli {

double BusLoad::Bus::PeakLoad() const noexcept {
    const std::uint64_t bits = InSecond && SecondBits > PeakBits ? SecondBits : PeakBits;
    return BitRate == 0 ? 0 : 100.0 * static_cast<double>(bits) / BitRate;
}

double BusLoad::Bus::MeanLoad() const noexcept {
    if (!Timed || BitRate == 0) return 0;
    // From the first frame's start to the last one's end.
    const double seconds = Last - First + static_cast<double>(LastBits) / BitRate;
    return seconds > 0 ? 100.0 * static_cast<double>(Bits) / (BitRate * seconds) : 0;
}

BusLoad::Bus& BusLoad::NewBus(std::string_view name) {
    auto bus = std::make_unique<Bus>();
    bus->Name = std::string(name);
    bus->BitRate = rates_.Of(name);
    buses_.push_back(std::move(bus));
    return *buses_.back();
}

void BusLoad::CloseSecond(Bus& bus) noexcept {
    if (bus.InSecond && bus.SecondBits > bus.PeakBits) {
        bus.PeakBits = bus.SecondBits;
        bus.PeakSecond = bus.Second;
    }
    bus.SecondBits = 0;
    bus.InSecond = false;
}

void BusLoad::Frame(const CanFrame& frame, double seconds, std::int64_t bucket) {
    const int index = names_.Index(frame.iface);
    if (index < 0) [[unlikely]] {
        ++untracked_;
        return;
    }
    Bus& bus = BusOf(index, frame.iface);
    if (frame.error) {
        ++bus.ErrorFrames;
        return;
    }
    WireFrame wire;
    wire.Id = frame.id;
    wire.Extended = frame.extended;
    wire.Remote = frame.remote;
    wire.Fd = frame.fd;
    wire.Length = frame.len;
    wire.Data = std::span<const std::uint8_t>(frame.data.data(),
                                              std::min<std::size_t>(frame.len, frame.data.size()));
    if (!frame.hasData) wire.Length = 0;  // a bare identifier: its data is not known
    const std::uint32_t bits = bits_.Bits(wire);
    ++bus.Frames;
    bus.Bits += bits;
    if (!std::isfinite(seconds)) return;
    if (!bus.Timed) {
        bus.Timed = true;
        bus.First = bus.Last = seconds;
    }
    if (seconds < bus.First) bus.First = seconds;
    if (seconds >= bus.Last) {
        bus.Last = seconds;
        bus.LastBits = bits;
    }
    // Most often in the second of the frame before.
    if (!bus.InSecond || !(seconds >= bus.Second && seconds < bus.Second + 1)) {
        const double second = TimeGrid::Floor(seconds);
        if (!bus.InSecond || second != bus.Second) {
            CloseSecond(bus);
            bus.InSecond = true;
            bus.Second = second;
        }
    }
    bus.SecondBits += bits;
    bool fresh;
    Cell& cell = bus.Timeline.At(bucket, grid_.Level(), fresh);
    ++cell.Frames;
    cell.Bits += bits;
}

const std::vector<std::unique_ptr<BusLoad::Bus>>& BusLoad::Buses() {
    for (const auto& bus : buses_) bus->Timeline.CatchUp(grid_.Level());
    return buses_;
}

}  // namespace varnock::cli
