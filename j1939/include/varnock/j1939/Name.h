#pragma once

// The 64-bit NAME that an Address Claimed message (PGN 60928) carries, sent
// least significant byte first, and the names of its codes.
//
//   bits  0-20  identity number          bits 40-47  function
//        21-31  manufacturer code             48     reserved
//        32-34  ECU instance               49-55  vehicle system
//        35-39  function instance          56-59  vehicle system instance
//                                           60-62  industry group
//                                              63  arbitrary address capable
//
// A claim sent from the null address 254 is a "cannot claim address": the
// NAME is the same, the source address tells the two apart.
//
// A Commanded Address message (PGN 65240, 9 bytes, so sent by BAM) tells the
// controller whose NAME is in bytes 1-8 to take the address in byte 9 (the
// layout as canboat's list of PGNs gives it, canboat/canboat, PGN 65240 "ISO
// Commanded Address": the NAME's fields, then "New Source Address").

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnock::j1939 {

inline constexpr std::uint8_t kNullAddress = 254;    // source of "cannot claim address"
inline constexpr std::uint8_t kGlobalAddress = 255;  // destination of a broadcast

struct Name {
    std::uint64_t raw;
    std::uint32_t identity;
    std::uint16_t manufacturer;
    std::uint8_t ecuInstance;
    std::uint8_t functionInstance;
    std::uint8_t function;
    std::uint8_t reserved;
    std::uint8_t vehicleSystem;
    std::uint8_t vehicleSystemInstance;
    std::uint8_t industryGroup;
    bool arbitraryAddressCapable;
    friend constexpr bool operator==(const Name&, const Name&) = default;
};

// The NAME in the first 8 bytes of `data`; nothing when there are fewer.
std::optional<Name> DecodeName(std::span<const std::uint8_t> data) noexcept;

struct CommandedAddress {
    Name name;             // of the controller commanded
    std::uint8_t address;  // the address it is to take
    friend constexpr bool operator==(const CommandedAddress&, const CommandedAddress&) = default;
};

// A Commanded Address message's NAME and new address; nothing when `data`
// holds fewer than 9 bytes.
std::optional<CommandedAddress> DecodeCommandedAddress(std::span<const std::uint8_t> data) noexcept;

// The registered manufacturer of `code` (0-2047); the empty text for a code
// that is not assigned.
std::string_view ManufacturerName(std::uint16_t code) noexcept;

// The name of a function. Functions 0-127 mean the same in every industry
// group; 128-254 depend on the industry group and vehicle system, and a
// function that group and system do not define takes the meaning it has for
// all groups, where there is one. The empty text when the function has no
// published name there.
std::string_view FunctionName(std::uint8_t function, std::uint8_t industryGroup,
                              std::uint8_t vehicleSystem) noexcept;

// The NAME's function with its instance, instances counted from 1 as J1939
// names them: function 0 with function instance 0 is "Engine #1", with
// instance 1 "Engine #2". A function without a published name (see
// FunctionName) is "function 200 #1".
std::string FunctionInstanceName(const Name& name);

// The function whose preferred address `address` is, for a controller of any
// industry group ("Engine #1" for 0, "Off Board Diagnostic-Service Tool #1"
// for 249): addresses 0-89 and 248-251 have one. The empty text for any other
// address, among them 128-247, whose functions depend on the industry group.
std::string_view PreferredAddressFunction(std::uint8_t address) noexcept;

// The industry group's name (0-7); the empty text above 7.
std::string_view IndustryGroupName(std::uint8_t industryGroup) noexcept;

// The vehicle system's name within its industry group; the empty text for a
// system without a published name.
std::string_view VehicleSystemName(std::uint8_t industryGroup, std::uint8_t vehicleSystem) noexcept;

}  // namespace varnock::j1939
