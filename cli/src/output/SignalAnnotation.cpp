#include "output/SignalAnnotation.h"

#include <algorithm>

#include "dbc/SignalText.h"
#include "text/Escape.h"

namespace varnock::cli {

namespace {

using dbc::Signal;
using dbc::SignalStatus;
using dbc::SignalValue;

constexpr std::string_view kStatusWords[] = {"ok", "error", "not available", "reserved"};

std::string_view StatusWord(SignalStatus status) noexcept {
    return kStatusWords[static_cast<std::size_t>(status)];
}

// A signal's description, or a text signal's text.
std::string_view TextOf(const Signal& s, const SignalValue& v) noexcept {
    if (s.Type == dbc::ValueType::Bytes) return dbc::BytesText(s, v.Data);
    return dbc::Describe(s, v.Bits);
}

}  // namespace

const dbc::Message* SignalAnnotator::Match(const CanFrame& frame) const {
    if (frame.error || frame.remote || !frame.hasData) return nullptr;
    return catalog_.Match(frame.id, frame.extended);
}

void SignalAnnotator::AppendText(OutputBuffer& out, const CanFrame& frame) {
    const dbc::Message* message = Match(frame);
    if (message == nullptr) return;
    AppendText(out, *message,
               {frame.data.data(), std::min<std::size_t>(frame.len, frame.data.size())});
}

void SignalAnnotator::AppendText(OutputBuffer& out, const dbc::Message& message,
                                 std::span<const std::uint8_t> data) {
    out.Append(" ; ");
    out.Append(message.Name);
    decoder_.Decode(message, data, nullptr, [&](const Signal& s, const SignalValue& v) {
        out.Put(' ');
        out.Append(message.NameOf(s));
        out.Put('=');
        const std::string_view text = TextOf(s, v);
        if (s.Type != dbc::ValueType::Bytes) {
            char number[dbc::kMaxNumberText + 8];
            char* const end =
                v.Status == SignalStatus::Ok ? dbc::PutPhysical(number, s, v.Bits) : nullptr;
            if (end != nullptr) {
                out.Append({number, static_cast<std::size_t>(end - number)});
                if (!s.Unit.empty()) {
                    out.Put(' ');
                    out.Append(s.Unit);
                }
            } else {
                out.Append(StatusWord(v.Status));
            }
            if (text.empty()) return;
            out.Put(' ');
        }
        out.Put('"');
        out.Append(text);
        out.Put('"');
    });
}

void SignalAnnotator::AppendJson(OutputBuffer& out, const dbc::Message& message,
                                 std::span<const std::uint8_t> data) {
    out.Append("\"message\":");
    AppendJsonString(out, message.Name);
    out.Append(",\"signals\":{");
    bool first = true;
    decoder_.Decode(message, data, nullptr, [&](const Signal& s, const SignalValue& v) {
        if (!first) out.Put(',');
        first = false;
        AppendJsonString(out, message.NameOf(s));
        out.Append(":{\"value\":");
        char number[dbc::kMaxNumberText + 8];
        char* const end =
            v.Status == SignalStatus::Ok ? dbc::PutPhysical(number, s, v.Bits) : nullptr;
        out.Append(end != nullptr ? std::string_view(number, static_cast<std::size_t>(end - number))
                                  : std::string_view("null"));
        out.Append(",\"unit\":");
        AppendJsonStringOrNull(out, s.Unit);
        out.Append(",\"status\":\"");
        out.Append(StatusWord(v.Status));
        out.Append("\"}");
    });
    out.Put('}');
}

}  // namespace varnock::cli
