#include "varnock/j1939/Name.h"

#include <algorithm>
#include <string>

#include "NameTables.h"

namespace varnock::j1939 {
namespace {

constexpr std::uint64_t Bits(std::uint64_t raw, int first, int count) noexcept {
    return (raw >> first) & ((std::uint64_t{1} << count) - 1);
}

template <typename Entry, typename Key>
std::string_view Find(std::span<const Entry> table, Key key) noexcept {
    const auto it = std::ranges::lower_bound(table, key, {}, &Entry::key);
    return it != table.end() && it->key == key ? it->name : std::string_view{};
}

}  // namespace

std::optional<Name> DecodeName(std::span<const std::uint8_t> data) noexcept {
    if (data.size() < 8) return std::nullopt;
    std::uint64_t raw = 0;
    for (int i = 7; i >= 0; --i) raw = raw << 8 | data[static_cast<std::size_t>(i)];
    const auto u8 = [raw](int first, int count) {
        return static_cast<std::uint8_t>(Bits(raw, first, count));
    };
    return Name{
        raw,
        static_cast<std::uint32_t>(Bits(raw, 0, 21)),
        static_cast<std::uint16_t>(Bits(raw, 21, 11)),
        u8(32, 3),
        u8(35, 5),
        u8(40, 8),
        u8(48, 1),
        u8(49, 7),
        u8(56, 4),
        u8(60, 3),
        Bits(raw, 63, 1) != 0,
    };
}

std::optional<CommandedAddress> DecodeCommandedAddress(
    std::span<const std::uint8_t> data) noexcept {
    if (data.size() < 9) return std::nullopt;
    return CommandedAddress{*DecodeName(data), data[8]};
}

std::string_view ManufacturerName(std::uint16_t code) noexcept {
    const std::span<const detail::ManufacturerEntry> table = detail::Manufacturers();
    const auto it = std::ranges::lower_bound(table, code, {}, &detail::ManufacturerEntry::code);
    return it != table.end() && it->code == code ? it->name : std::string_view{};
}

std::string_view FunctionName(std::uint8_t function, std::uint8_t industryGroup,
                              std::uint8_t vehicleSystem) noexcept {
    const std::span<const std::string_view> global = detail::GlobalFunctions();
    if (function < global.size()) return global[function];
    const std::span<const detail::FunctionEntry> groups = detail::GroupFunctions();
    const std::string_view own =
        Find(groups, detail::FunctionKey(industryGroup, vehicleSystem, function));
    return own.empty() ? Find(groups, detail::FunctionKey(0, 0, function)) : own;
}

std::string FunctionInstanceName(const Name& name) {
    const std::string_view function =
        FunctionName(name.function, name.industryGroup, name.vehicleSystem);
    std::string text =
        function.empty() ? "function " + std::to_string(name.function) : std::string(function);
    return text + " #" + std::to_string(name.functionInstance + 1);
}

std::string_view IndustryGroupName(std::uint8_t industryGroup) noexcept {
    const std::span<const std::string_view> groups = detail::IndustryGroups();
    return industryGroup < groups.size() ? groups[industryGroup] : std::string_view{};
}

std::string_view VehicleSystemName(std::uint8_t industryGroup,
                                   std::uint8_t vehicleSystem) noexcept {
    return Find(detail::VehicleSystems(),
                static_cast<std::uint16_t>(industryGroup << 8 | vehicleSystem));
}

}  // namespace varnock::j1939
