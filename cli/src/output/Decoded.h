#pragma once

// What `messages`, `dtcs` and `nodes` write of the J1939 messages they decode
// (varnock/j1939/Diagnostics.h, Name.h, Management.h):
//
//   DM1, DM2, DM6, DM12, DM23
//     JSON  {"lamps":{"mil":"on","red_stop":"off","amber_warning":"off","protect":"off"},
//            "flash":{"mil":"none",...},"dtcs":[{"spn":191,"spn_name":"...","fmi":9,
//            "fmi_text":"...","oc":8,"cm":0}]}
//     text  MIL on, RSL off, AWL off, PL off; SPN 191 (Transmission Output Shaft Speed) FMI 9
//           (abnormal update rate) OC 8; ...
//     (the SPN's name from DBC files, dbc/DbcCatalog.h, where they are given one)
//   Address Claimed (60928)
//     JSON  {"name":"<16 hex digits>","identity":..,"manufacturer":..,"manufacturer_name":..,
//            "ecu_instance":..,"function_instance":..,"function":..,"function_name":..,
//            "vehicle_system":..,"vehicle_system_name":..,"vehicle_system_instance":..,
//            "industry_group":..,"industry_group_name":..,"arbitrary_address_capable":true,
//            "cannot_claim":false}
//     text  NAME A00C810045FE1900: identity 6400, manufacturer 69 (...), function 129 (...), ...
//   Commanded Address (65240)
//     JSON  {"name":"<16 hex digits>",...,"arbitrary_address_capable":false,"new_address":33}
//     text  new address 0x21 (33) for NAME A00C810045FE1900: identity 6400, ...
//   Request (59904)
//     JSON  {"requested_pgn":65257,"requested_name":"Fuel Consumption (Liquid)"}
//     text  request for PGN 65257 (0xFEE9) Fuel Consumption (Liquid)
//   Acknowledgement (59392)
//     JSON  {"control":"nack","group_function":255,"address":249,"pgn":65257}
//     text  nack, group function 255, address 0xF9 (249), PGN 65257 (0xFEE9) ...
//
// A name that is not known is null in JSON and left out of the text.

#include <cstdint>
#include <string>
#include <string_view>

#include "text/OutputBuffer.h"
#include "varnock/PgnNameTable.h"
#include "varnock/j1939/Diagnostics.h"
#include "varnock/j1939/Name.h"
#include "varnock/j1939/Pgns.h"
#include "varnock/j1939/Transport.h"

namespace varnock::cli {

namespace dbc {
class Catalog;
}

// How a message came, as `messages` and `summary` name it in JSON, CSV and
// their tables: "single", "bam", "cmdt", "etp".
constexpr std::string_view TransportKey(j1939::Transport transport) noexcept {
    switch (transport) {
        case j1939::Transport::Single: return "single";
        case j1939::Transport::Bam: return "bam";
        case j1939::Transport::Cmdt: return "cmdt";
        case j1939::Transport::Etp: return "etp";
    }
    return {};
}

enum class DecodedKind : std::uint8_t {
    None,
    Diagnostic,
    Claim,
    CommandedAddress,
    Request,
    Acknowledgement
};

constexpr DecodedKind DecodedKindOf(std::uint32_t pgn) noexcept {
    switch (pgn) {
        case j1939::kPgnDm1:
        case j1939::kPgnDm2:
        case j1939::kPgnDm6:
        case j1939::kPgnDm12:
        case j1939::kPgnDm23: return DecodedKind::Diagnostic;
        case j1939::kPgnAddressClaimed: return DecodedKind::Claim;
        case j1939::kPgnCommandedAddress: return DecodedKind::CommandedAddress;
        case j1939::kPgnRequest: return DecodedKind::Request;
        case j1939::kPgnAcknowledgement: return DecodedKind::Acknowledgement;
        default: return DecodedKind::None;
    }
}

// Whether a complete message of this PGN and these bytes decodes: the DM
// layout needs its two lamp bytes, a claim 8 bytes, a commanded address 9,
// a request 3, an acknowledgement 8.
bool Decodes(const j1939::Message& message) noexcept;

// The `decoded` value of a message: its object, or null when it does not
// decode. `spnNames`, when there is one, names the trouble codes' SPNs.
void AppendDecodedJson(OutputBuffer& out, const j1939::Message& message, const PgnNameTable& names,
                       const dbc::Catalog* spnNames = nullptr);
// Its decoding as text, nothing when it does not decode.
void AppendDecodedText(OutputBuffer& out, const j1939::Message& message, const PgnNameTable& names,
                       const dbc::Catalog* spnNames = nullptr);

// {"mil":"on","red_stop":"off","amber_warning":"off","protect":"not available"}
void AppendLampsJson(OutputBuffer& out, const j1939::Lamps& lamps);
// MIL on, RSL off, AWL off, PL not available; a lamp that is on and flashes
// says so: MIL on flashing fast.
std::string LampsText(const j1939::Lamps& lamps);

// The members of a NAME from "name" to "arbitrary_address_capable", each null
// when `name` is nullptr.
void AppendNameJsonMembers(OutputBuffer& out, const j1939::Name* name);
// The same as CSV fields, empty when `name` is nullptr.
void AppendNameCsvFields(OutputBuffer& out, const j1939::Name* name);
inline constexpr std::string_view kNameCsvColumns =
    "name,identity,manufacturer,manufacturer_name,ecu_instance,function_instance,function,"
    "function_name,vehicle_system,vehicle_system_name,vehicle_system_instance,industry_group,"
    "industry_group_name,arbitrary_address_capable";
// The NAME's 16 hex digits, most significant first.
char* PutNameHex(char* at, const j1939::Name& name) noexcept;
std::string NameHex(const j1939::Name& name);
// "NAME A00C810045FE1900: identity 6400, manufacturer 69 (...), ..."
std::string NameText(const j1939::Name& name);

}  // namespace varnock::cli
