#include "output/Decoded.h"

#include <array>

#include "dbc/DbcCatalog.h"
#include "text/Escape.h"
#include "varnock/J1939.h"
#include "varnock/j1939/Management.h"
#include "varnock/j1939/Pgns.h"

namespace varnock::cli {

namespace {

using j1939::Lamp;
using j1939::Lamps;

void AppendNumber(OutputBuffer& out, std::uint64_t value) {
    out.Commit(PutDecimal(out.Reserve(kMaxDecimalText), value));
}

// A PGN as sent in three bytes, in decimal with at least 4 hex digits:
// "65257 (0xFEE9)"; bits above the 18 of a PGN are kept.
void AppendPgnText(OutputBuffer& out, std::uint32_t pgn) {
    char* p = out.Reserve(32);
    p = PutDecimal(p, pgn);
    p = PutText(p, " (0x");
    bool started = false;
    for (int shift = 20; shift >= 0; shift -= 4) {
        const unsigned digit = (pgn >> shift) & 0xF;
        if (digit == 0 && !started && shift >= 16) continue;
        started = true;
        *p++ = "0123456789ABCDEF"[digit];
    }
    *p++ = ')';
    out.Commit(p);
}

// The name of a PGN as sent: none for a value beyond 18 bits.
std::string_view PgnName(const PgnNameTable& names, std::uint32_t pgn) {
    return pgn <= 0x3FFFF ? names.Lookup(static_cast<std::int32_t>(pgn)) : std::string_view();
}

struct LampField {
    std::string_view Key;   // JSON
    std::string_view Abbr;  // text
    Lamp Lamps::*State;
    j1939::Flash Lamps::*Flashing;
};
constexpr std::array<LampField, 4> kLampFields = {{
    {"mil", "MIL", &Lamps::mil, &Lamps::milFlash},
    {"red_stop", "RSL", &Lamps::redStop, &Lamps::redStopFlash},
    {"amber_warning", "AWL", &Lamps::amberWarning, &Lamps::amberWarningFlash},
    {"protect", "PL", &Lamps::protect, &Lamps::protectFlash},
}};

void AppendLampsText(OutputBuffer& out, const Lamps& lamps) {
    bool first = true;
    for (const LampField& field : kLampFields) {
        if (!first) out.Append(", ");
        first = false;
        out.Append(field.Abbr);
        out.Put(' ');
        out.Append(j1939::LampText(lamps.*field.State));
        const j1939::Flash flash = lamps.*field.Flashing;
        if (lamps.*field.State == Lamp::On &&
            (flash == j1939::Flash::Slow || flash == j1939::Flash::Fast)) {
            out.Append(" flashing ");
            out.Append(j1939::FlashText(flash));
        }
    }
}

// The name DBC files give an SPN; empty without them or a name.
std::string_view SpnName(const dbc::Catalog* spnNames, std::uint32_t spn) {
    return spnNames == nullptr ? std::string_view() : spnNames->SpnName(spn);
}

void AppendDiagnosticJson(OutputBuffer& out, const j1939::DiagnosticReport& report,
                          const dbc::Catalog* spnNames) {
    out.Append("{\"lamps\":");
    AppendLampsJson(out, report.lamps);
    out.Append(",\"flash\":{");
    bool first = true;
    for (const LampField& field : kLampFields) {
        out.Append(first ? "\"" : ",\"");
        first = false;
        out.Append(field.Key);
        out.Append("\":\"");
        out.Append(j1939::FlashText(report.lamps.*field.Flashing));
        out.Put('"');
    }
    out.Append("},\"dtcs\":[");
    first = true;
    for (const j1939::Dtc dtc : report) {
        out.Append(first ? "{\"spn\":" : ",{\"spn\":");
        first = false;
        AppendNumber(out, dtc.spn);
        out.Append(",\"spn_name\":");
        AppendJsonStringOrNull(out, SpnName(spnNames, dtc.spn));
        out.Append(",\"fmi\":");
        AppendNumber(out, dtc.fmi);
        out.Append(",\"fmi_text\":");
        AppendJsonStringOrNull(out, j1939::FmiText(dtc.fmi));
        out.Append(",\"oc\":");
        AppendNumber(out, dtc.oc);
        out.Append(",\"cm\":");
        AppendNumber(out, dtc.cm);
        out.Put('}');
    }
    out.Append("]}");
}

void AppendDiagnosticText(OutputBuffer& out, const j1939::DiagnosticReport& report,
                          const dbc::Catalog* spnNames) {
    AppendLampsText(out, report.lamps);
    if (report.Empty()) {
        out.Append("; no trouble codes");
        return;
    }
    for (const j1939::Dtc dtc : report) {
        out.Append("; SPN ");
        AppendNumber(out, dtc.spn);
        const std::string_view spnName = SpnName(spnNames, dtc.spn);
        if (!spnName.empty()) {
            out.Append(" (");
            out.Append(spnName);
            out.Put(')');
        }
        out.Append(" FMI ");
        AppendNumber(out, dtc.fmi);
        const std::string_view text = j1939::FmiText(dtc.fmi);
        if (!text.empty()) {
            out.Append(" (");
            out.Append(text);
            out.Put(')');
        }
        out.Append(" OC ");
        AppendNumber(out, dtc.oc);
        if (dtc.cm != 0) out.Append(" CM 1");
    }
}

void AppendClaimJson(OutputBuffer& out, const j1939::Name& name, std::uint8_t sa) {
    out.Put('{');
    AppendNameJsonMembers(out, &name);
    out.Append(sa == j1939::kNullAddress ? ",\"cannot_claim\":true}" : ",\"cannot_claim\":false}");
}

void AppendCommandedAddressJson(OutputBuffer& out, const j1939::CommandedAddress& command) {
    out.Put('{');
    AppendNameJsonMembers(out, &command.name);
    out.Append(",\"new_address\":");
    AppendNumber(out, command.address);
    out.Put('}');
}

void AppendRequestJson(OutputBuffer& out, std::uint32_t pgn, const PgnNameTable& names) {
    out.Append("{\"requested_pgn\":");
    AppendNumber(out, pgn);
    out.Append(",\"requested_name\":");
    AppendJsonStringOrNull(out, PgnName(names, pgn));
    out.Put('}');
}

void AppendAcknowledgementJson(OutputBuffer& out, const j1939::Acknowledgement& ack) {
    out.Append("{\"control\":");
    AppendJsonStringOrNull(out, j1939::AcknowledgementControlText(ack.control));
    out.Append(",\"group_function\":");
    AppendNumber(out, ack.groupFunction);
    out.Append(",\"address\":");
    AppendNumber(out, ack.address);
    out.Append(",\"pgn\":");
    AppendNumber(out, ack.pgn);
    out.Put('}');
}

// " 65257 (0xFEE9) Fuel Consumption (Liquid)" after "PGN".
void AppendPgnWithName(OutputBuffer& out, std::uint32_t pgn, const PgnNameTable& names) {
    AppendPgnText(out, pgn);
    const std::string_view name = PgnName(names, pgn);
    if (!name.empty()) {
        out.Put(' ');
        out.Append(name);
    }
}

void AppendAcknowledgementText(OutputBuffer& out, const j1939::Acknowledgement& ack,
                               const PgnNameTable& names) {
    const std::string_view control = j1939::AcknowledgementControlText(ack.control);
    if (control.empty()) {
        out.Append("control ");
        AppendNumber(out, ack.control);
    } else {
        out.Append(control);
    }
    out.Append(", group function ");
    AppendNumber(out, ack.groupFunction);
    out.Append(", address ");
    out.Commit(PutAddress(out.Reserve(kMaxAddressText), ack.address));
    out.Append(", PGN ");
    AppendPgnWithName(out, ack.pgn, names);
}

// "NAME ...: identity ..." for the text of a message.
void AppendNameText(OutputBuffer& out, const j1939::Name& name) {
    out.Append("NAME ");
    out.Commit(PutNameHex(out.Reserve(16), name));
    out.Append(": identity ");
    AppendNumber(out, name.identity);
    out.Append(", manufacturer ");
    AppendNumber(out, name.manufacturer);
    const auto named = [&out](std::string_view text) {
        if (text.empty()) return;
        out.Append(" (");
        out.Append(text);
        out.Put(')');
    };
    named(j1939::ManufacturerName(name.manufacturer));
    out.Append(", function ");
    AppendNumber(out, name.function);
    named(j1939::FunctionName(name.function, name.industryGroup, name.vehicleSystem));
    out.Append(", function instance ");
    AppendNumber(out, name.functionInstance);
    out.Append(", ECU instance ");
    AppendNumber(out, name.ecuInstance);
    out.Append(", vehicle system ");
    AppendNumber(out, name.vehicleSystem);
    named(j1939::VehicleSystemName(name.industryGroup, name.vehicleSystem));
    out.Append(", vehicle system instance ");
    AppendNumber(out, name.vehicleSystemInstance);
    out.Append(", industry group ");
    AppendNumber(out, name.industryGroup);
    named(j1939::IndustryGroupName(name.industryGroup));
    if (name.arbitraryAddressCapable) out.Append(", arbitrary address capable");
}

// A text made by `append` into a string.
template <typename Append>
std::string TextOf(Append append) {
    std::string text;
    OutputBuffer out(text, OutputBuffer::kMinimumCapacity);
    append(out);
    out.Flush();
    return text;
}

}  // namespace

bool Decodes(const j1939::Message& message) noexcept {
    if (!message.complete) return false;
    const std::size_t size = message.data.size();
    switch (DecodedKindOf(message.pgn)) {
        case DecodedKind::Diagnostic: return size >= 2;
        case DecodedKind::Claim: return size >= 8;
        case DecodedKind::CommandedAddress: return size >= 9;
        case DecodedKind::Request: return size >= 3;
        case DecodedKind::Acknowledgement: return size >= 8;
        case DecodedKind::None: break;
    }
    return false;
}

void AppendDecodedJson(OutputBuffer& out, const j1939::Message& message, const PgnNameTable& names,
                       const dbc::Catalog* spnNames) {
    if (!Decodes(message)) {
        out.Append("null");
        return;
    }
    switch (DecodedKindOf(message.pgn)) {
        case DecodedKind::Diagnostic:
            AppendDiagnosticJson(out, *j1939::DecodeDiagnostic(message.data), spnNames);
            return;
        case DecodedKind::Claim:
            AppendClaimJson(out, *j1939::DecodeName(message.data), message.sa);
            return;
        case DecodedKind::CommandedAddress:
            AppendCommandedAddressJson(out, *j1939::DecodeCommandedAddress(message.data));
            return;
        case DecodedKind::Request:
            AppendRequestJson(out, *j1939::DecodeRequest(message.data), names);
            return;
        case DecodedKind::Acknowledgement:
            AppendAcknowledgementJson(out, *j1939::DecodeAcknowledgement(message.data));
            return;
        case DecodedKind::None: break;
    }
}

void AppendDecodedText(OutputBuffer& out, const j1939::Message& message, const PgnNameTable& names,
                       const dbc::Catalog* spnNames) {
    if (!Decodes(message)) return;
    switch (DecodedKindOf(message.pgn)) {
        case DecodedKind::Diagnostic:
            AppendDiagnosticText(out, *j1939::DecodeDiagnostic(message.data), spnNames);
            return;
        case DecodedKind::Claim:
            AppendNameText(out, *j1939::DecodeName(message.data));
            if (message.sa == j1939::kNullAddress) out.Append(", cannot claim an address");
            return;
        case DecodedKind::CommandedAddress: {
            const j1939::CommandedAddress command = *j1939::DecodeCommandedAddress(message.data);
            out.Append("new address ");
            out.Commit(PutAddress(out.Reserve(kMaxAddressText), command.address));
            out.Append(" for ");
            AppendNameText(out, command.name);
            return;
        }
        case DecodedKind::Request:
            out.Append("request for PGN ");
            AppendPgnWithName(out, *j1939::DecodeRequest(message.data), names);
            return;
        case DecodedKind::Acknowledgement:
            AppendAcknowledgementText(out, *j1939::DecodeAcknowledgement(message.data), names);
            return;
        case DecodedKind::None: break;
    }
}

void AppendLampsJson(OutputBuffer& out, const Lamps& lamps) {
    bool first = true;
    for (const LampField& field : kLampFields) {
        out.Append(first ? "{\"" : ",\"");
        first = false;
        out.Append(field.Key);
        out.Append("\":\"");
        out.Append(j1939::LampText(lamps.*field.State));
        out.Put('"');
    }
    out.Put('}');
}

std::string LampsText(const Lamps& lamps) {
    return TextOf([&](OutputBuffer& out) { AppendLampsText(out, lamps); });
}

void AppendNameJsonMembers(OutputBuffer& out, const j1939::Name* name) {
    if (name == nullptr) {
        out.Append(
            "\"name\":null,\"identity\":null,\"manufacturer\":null,\"manufacturer_name\":null,"
            "\"ecu_instance\":null,\"function_instance\":null,\"function\":null,"
            "\"function_name\":null,\"vehicle_system\":null,\"vehicle_system_name\":null,"
            "\"vehicle_system_instance\":null,\"industry_group\":null,"
            "\"industry_group_name\":null,\"arbitrary_address_capable\":null");
        return;
    }
    const j1939::Name& n = *name;
    out.Append("\"name\":\"");
    out.Commit(PutNameHex(out.Reserve(16), n));
    out.Append("\",\"identity\":");
    AppendNumber(out, n.identity);
    out.Append(",\"manufacturer\":");
    AppendNumber(out, n.manufacturer);
    out.Append(",\"manufacturer_name\":");
    AppendJsonStringOrNull(out, j1939::ManufacturerName(n.manufacturer));
    out.Append(",\"ecu_instance\":");
    AppendNumber(out, n.ecuInstance);
    out.Append(",\"function_instance\":");
    AppendNumber(out, n.functionInstance);
    out.Append(",\"function\":");
    AppendNumber(out, n.function);
    out.Append(",\"function_name\":");
    AppendJsonStringOrNull(out, j1939::FunctionName(n.function, n.industryGroup, n.vehicleSystem));
    out.Append(",\"vehicle_system\":");
    AppendNumber(out, n.vehicleSystem);
    out.Append(",\"vehicle_system_name\":");
    AppendJsonStringOrNull(out, j1939::VehicleSystemName(n.industryGroup, n.vehicleSystem));
    out.Append(",\"vehicle_system_instance\":");
    AppendNumber(out, n.vehicleSystemInstance);
    out.Append(",\"industry_group\":");
    AppendNumber(out, n.industryGroup);
    out.Append(",\"industry_group_name\":");
    AppendJsonStringOrNull(out, j1939::IndustryGroupName(n.industryGroup));
    out.Append(n.arbitraryAddressCapable ? ",\"arbitrary_address_capable\":true"
                                         : ",\"arbitrary_address_capable\":false");
}

void AppendNameCsvFields(OutputBuffer& out, const j1939::Name* name) {
    if (name == nullptr) {
        out.Append(",,,,,,,,,,,,,");  // 14 empty fields
        return;
    }
    const j1939::Name& n = *name;
    out.Commit(PutNameHex(out.Reserve(16), n));
    for (const std::uint32_t value : {n.identity, std::uint32_t{n.manufacturer}}) {
        out.Put(',');
        AppendNumber(out, value);
    }
    out.Put(',');
    AppendCsvField(out, j1939::ManufacturerName(n.manufacturer));
    for (const std::uint8_t value : {n.ecuInstance, n.functionInstance, n.function}) {
        out.Put(',');
        AppendNumber(out, value);
    }
    out.Put(',');
    AppendCsvField(out, j1939::FunctionName(n.function, n.industryGroup, n.vehicleSystem));
    out.Put(',');
    AppendNumber(out, n.vehicleSystem);
    out.Put(',');
    AppendCsvField(out, j1939::VehicleSystemName(n.industryGroup, n.vehicleSystem));
    for (const std::uint8_t value : {n.vehicleSystemInstance, n.industryGroup}) {
        out.Put(',');
        AppendNumber(out, value);
    }
    out.Put(',');
    AppendCsvField(out, j1939::IndustryGroupName(n.industryGroup));
    out.Append(n.arbitraryAddressCapable ? ",true" : ",false");
}

char* PutNameHex(char* at, const j1939::Name& name) noexcept {
    for (int shift = 56; shift >= 0; shift -= 8) {
        at = PutHexByte(at, static_cast<std::uint8_t>(name.raw >> shift));
    }
    return at;
}

std::string NameHex(const j1939::Name& name) {
    std::string hex(16, '0');
    PutNameHex(hex.data(), name);
    return hex;
}

std::string NameText(const j1939::Name& name) {
    return TextOf([&](OutputBuffer& out) { AppendNameText(out, name); });
}

}  // namespace varnock::cli
