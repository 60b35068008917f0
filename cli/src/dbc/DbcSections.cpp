// The sections that refer to messages and signals: comments, attributes,
// value descriptions and tables, signal types, transmitters, multiplexing.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "dbc/DbcParser.h"
#include "text/Escape.h"

namespace varnock::cli::dbc::detail {

namespace {

constexpr std::uint64_t kMaxRawId = 0xFFFFFFFF;

bool IsWholeNumber(const Number& n) noexcept {
    return std::isfinite(n.Value) && n.Value == std::floor(n.Value);
}

}  // namespace

std::optional<std::uint32_t> Parser::FindMessage(std::uint64_t rawId, std::uint32_t line,
                                                 std::string_view keyword) {
    const auto found = messageByRawId_.find(rawId);
    if (found != messageByRawId_.end()) return found->second;
    if ((rawId & 0xC0000000) != 0xC0000000 &&
        notedUnknown_.emplace(fmt::format("{} {}", keyword, rawId)).second) {
        Note(line, fmt::format("{} of message {}, which no BO_ defines: left", keyword, rawId));
    }
    return std::nullopt;
}

std::optional<SignalRef> Parser::FindSignal(std::uint64_t rawId, std::string_view name,
                                            std::uint32_t line, std::string_view keyword) {
    const std::optional<std::uint32_t> message = FindMessage(rawId, line, keyword);
    if (!message) return std::nullopt;
    if (const std::optional<std::uint32_t> signal = signalIndex_.Find(*message, name)) {
        return SignalRef{*message, *signal};
    }
    if (notedUnknown_.emplace(fmt::format("{} {} {}", keyword, rawId, name)).second) {
        Note(line, fmt::format("{} of signal {} of message {}, which has no such signal: left",
                               keyword, Printable(name), rawId));
    }
    return std::nullopt;
}

// CM_ [BU_ node | BO_ id | SG_ id signal | EV_ variable] "text" ;
// Comments are checked and passed over, however long.
void Parser::ReadComment() {
    if (scan_.Peek() != '"') {
        const std::string_view object = scan_.Word();
        if (object == "BU_" || object == "EV_") {
            scan_.ExpectWord("CM_ " + std::string(object));
        } else if (object == "BO_") {
            scan_.Unsigned("CM_ BO_", kMaxRawId);
        } else if (object == "SG_") {
            scan_.Unsigned("CM_ SG_", kMaxRawId);
            scan_.ExpectWord("CM_ SG_ identifier");
        } else {
            scan_.Fail(fmt::format("CM_: expected BU_, BO_, SG_, EV_ or a quoted text, found '{}'",
                                   Printable(object.substr(0, 40))));
        }
    }
    scan_.SkipString("CM_");
    scan_.Expect(';', "CM_");
}

// BA_DEF_ [BU_|BO_|SG_|EV_] "name" INT|HEX|FLOAT min max | STRING | ENUM "a","b"... ;
void Parser::ReadAttributeDefinition() {
    if (scan_.Peek() != '"') {
        const std::string_view object = scan_.Word();
        if (object != "BU_" && object != "BO_" && object != "SG_" && object != "EV_") {
            scan_.Expected("BA_DEF_", "BU_, BO_, SG_, EV_ or the attribute's quoted name");
        }
    }
    const std::string name = scan_.String("BA_DEF_", kMaxName);
    const std::string context = fmt::format("BA_DEF_ \"{}\"", Printable(name));
    const std::string_view type = scan_.ExpectWord(context);
    AttributeDefinition definition;
    if (type == "INT" || type == "HEX" || type == "FLOAT") {
        definition.Type = type == "INT"   ? AttributeType::Int
                          : type == "HEX" ? AttributeType::Hex
                                          : AttributeType::Float;
        scan_.Decimal(context + " minimum");
        scan_.Decimal(context + " maximum");
    } else if (type == "STRING") {
        definition.Type = AttributeType::String;
    } else if (type == "ENUM") {
        definition.Type = AttributeType::Enum;
        if (scan_.Peek() == '"') {
            do {
                if (definition.EnumValues.size() == 65536)
                    scan_.Fail(context + ": too many values");
                definition.EnumValues.push_back(scan_.String(context, kMaxName));
            } while (scan_.Take(','));
        }
    } else {
        scan_.Fail(fmt::format("{}: expected INT, HEX, FLOAT, STRING or ENUM, found '{}'", context,
                               Printable(type.substr(0, 40))));
    }
    scan_.Expect(';', context);
    definitions_[name] = std::move(definition);
}

AttributeValue Parser::ReadAttributeValue(std::string_view context) {
    AttributeValue value;
    if (scan_.Peek() == '"') {
        value.IsText = true;
        value.Text = scan_.String(context, kMaxText);
    } else {
        value.Value = scan_.Decimal(context);
    }
    return value;
}

// BA_DEF_DEF_ "name" value ;
void Parser::ReadAttributeDefault() {
    const std::string name = scan_.String("BA_DEF_DEF_", kMaxName);
    const std::string context = fmt::format("BA_DEF_DEF_ \"{}\"", Printable(name));
    defaults_[name] = ReadAttributeValue(context);
    scan_.Expect(';', context);
}

// BA_ "name" [BU_ node | BO_ id | SG_ id signal | EV_ variable] value ;
void Parser::ReadAttribute() {
    const std::uint32_t line = scan_.Line();
    const std::string name = scan_.String("BA_", kMaxName);
    scan_.SetSubject("BA_", name, true);
    if (scan_.Peek() == '"' || scan_.Peek() == '-' || scan_.Peek() == '+' ||
        (scan_.Peek() >= '0' && scan_.Peek() <= '9') || scan_.Peek() == '.') {
        AttributeValue value = ReadAttributeValue("");
        scan_.Expect(';', "");
        if (name == "ProtocolType") protocolType_ = std::move(value);
        return;
    }
    const std::string_view object = scan_.Word();
    if (object == "BU_" || object == "EV_") {
        scan_.ExpectWord("");
        ReadAttributeValue("");
    } else if (object == "BO_") {
        const std::uint64_t rawId = scan_.Unsigned(" BO_", kMaxRawId);
        AttributeValue value = ReadAttributeValue("");
        const std::optional<std::uint32_t> message = FindMessage(rawId, line, "BA_ BO_");
        if (message && name == "VFrameFormat") frameFormats_[*message] = std::move(value);
    } else if (object == "SG_") {
        const std::uint64_t rawId = scan_.Unsigned(" SG_", kMaxRawId);
        const std::string_view signalName = scan_.ExpectWord(" SG_ identifier");
        const AttributeValue value = ReadAttributeValue("");
        const std::optional<SignalRef> ref = FindSignal(rawId, signalName, line, "BA_ SG_");
        if (ref && name == "SPN") {
            if (value.IsText || !IsWholeNumber(value.Value) || value.Value.Value < 0 ||
                value.Value.Value > 524287) {
                scan_.FailAbout("", "an SPN is a whole number from 0 to 524287");
            }
            At(*ref).Spn = static_cast<std::int32_t>(value.Value.Value);
        } else if (ref && name == "SystemSignalLongSymbol" && value.IsText) {
            if (value.Text.size() > kMaxName) {
                scan_.FailAbout("", fmt::format("a name longer than {} bytes", kMaxName));
            }
            At(*ref).LongName = db_.Text.Add(value.Text);
        }
    } else {
        scan_.Expected("", "BU_, BO_, SG_, EV_ or a value");
    }
    scan_.Expect(';', "");
}

std::vector<ValueDescription> Parser::ReadDescriptionList(std::string_view context) {
    std::vector<ValueDescription> list;
    while (!scan_.Take(';')) {
        if (valueDescriptions_ == kMaxValueDescriptions) {
            scan_.Fail(fmt::format("{}: more than {} value descriptions in the file", context,
                                   kMaxValueDescriptions));
        }
        ValueDescription description;
        description.Raw = scan_.Integer(context);
        description.Text = db_.Text.Add(scan_.String(context, kMaxText));
        list.push_back(description);
        ++valueDescriptions_;
    }
    return list;
}

// VAL_TABLE_ name value "text" ... ;
void Parser::ReadValueTable() {
    const std::string context =
        fmt::format("VAL_TABLE_ {}", Printable(scan_.ExpectWord("VAL_TABLE_")));
    ReadDescriptionList(context);
    ++db_.ValueTables;
}

// VAL_ id signal value "text" ... ;   (VAL_ variable ... ; for an environment
// variable, passed over)
void Parser::ReadValueDescriptions() {
    const std::uint32_t line = scan_.Line();
    const char next = scan_.Peek();
    if (next < '0' || next > '9') {
        Skip("VAL_ of an environment variable");
        return;
    }
    const std::uint64_t rawId = scan_.Unsigned("VAL_", kMaxRawId);
    const std::string name(scan_.ExpectWord("VAL_ identifier"));
    std::vector<ValueDescription> list =
        ReadDescriptionList(fmt::format("VAL_ {} {}", rawId, Printable(name)));
    const std::optional<SignalRef> ref = FindSignal(rawId, name, line, "VAL_");
    if (!ref) return;
    // Sorted by value; a value described twice keeps its last text.
    std::stable_sort(
        list.begin(), list.end(),
        [](const ValueDescription& a, const ValueDescription& b) { return a.Raw < b.Raw; });
    std::vector<ValueDescription> unique;
    for (const ValueDescription& d : list) {
        if (!unique.empty() && unique.back().Raw == d.Raw) {
            unique.back() = d;
        } else {
            unique.push_back(d);
        }
    }
    auto store = std::make_unique<ValueDescription[]>(unique.size());
    std::copy(unique.begin(), unique.end(), store.get());
    At(*ref).Values = std::span<const ValueDescription>(store.get(), unique.size());
    db_.ValueStore.push_back(std::move(store));
}

// SIG_VALTYPE_ id signal : 1|2 ;   (1: 32-bit float, 2: 64-bit float, 0: integer)
void Parser::ReadSignalType() {
    const std::uint32_t line = scan_.Line();
    const std::uint64_t rawId = scan_.Unsigned("SIG_VALTYPE_", kMaxRawId);
    const std::string name(scan_.ExpectWord("SIG_VALTYPE_ identifier"));
    const std::string context = fmt::format("SIG_VALTYPE_ {} {}", rawId, Printable(name));
    scan_.Take(':');
    const std::uint64_t type = scan_.Unsigned(context, 2);
    scan_.Expect(';', context);
    const std::optional<SignalRef> ref = FindSignal(rawId, name, line, "SIG_VALTYPE_");
    if (!ref) return;
    Signal& signal = At(*ref);
    if (type == 1) {
        signal.Type = ValueType::Float32;
    } else if (type == 2) {
        signal.Type = ValueType::Float64;
    } else if (signal.Type != ValueType::Bytes) {
        signal.Type = ValueType::Integer;
    }
    floatLines_.emplace_back(*ref, line);
}

// BO_TX_BU_ id : node, node ... ;
void Parser::ReadTransmitters() {
    const std::uint32_t line = scan_.Line();
    const std::uint64_t rawId = scan_.Unsigned("BO_TX_BU_", kMaxRawId);
    const std::string context = fmt::format("BO_TX_BU_ {}", rawId);
    scan_.Expect(':', context);
    std::string nodes;
    while (!scan_.Take(';')) {
        if (scan_.Take(',')) continue;
        const std::string_view node = scan_.ExpectWord(context);
        if (!nodes.empty()) nodes.push_back(',');
        if (nodes.size() + node.size() > kMaxText) scan_.Fail(context + ": too many transmitters");
        nodes.append(node);
    }
    const std::optional<std::uint32_t> message = FindMessage(rawId, line, "BO_TX_BU_");
    if (message) db_.Messages[*message].Transmitters = db_.Text.Add(ToUtf8(nodes));
}

// SG_MUL_VAL_ id signal multiplexor first-last, first-last ... ;
void Parser::ReadMultiplexValues() {
    const std::uint32_t line = scan_.Line();
    const std::uint64_t rawId = scan_.Unsigned("SG_MUL_VAL_", kMaxRawId);
    const std::string name(scan_.ExpectWord("SG_MUL_VAL_ identifier"));
    const std::string context = fmt::format("SG_MUL_VAL_ {} {}", rawId, Printable(name));
    MuxSetting setting;
    setting.Multiplexor = scan_.ExpectWord(context);
    setting.Line = line;
    while (!scan_.Take(';')) {
        if (!setting.Ranges.empty()) scan_.Expect(',', context);
        const std::string_view range = scan_.ExpectWord(context);
        const std::size_t dash = range.find('-');
        const auto number = [&](std::string_view digits, std::uint64_t& value) {
            if (digits.empty() || digits.size() > 19) return false;
            value = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9') return false;
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return true;
        };
        MuxRange r;
        if (dash == std::string_view::npos || !number(range.substr(0, dash), r.First) ||
            !number(range.substr(dash + 1), r.Last) || r.First > r.Last) {
            scan_.Fail(fmt::format("{}: expected a range of values FIRST-LAST, found '{}'", context,
                                   Printable(range.substr(0, 40))));
        }
        if (setting.Ranges.size() == 65536) scan_.Fail(context + ": too many ranges");
        setting.Ranges.push_back(r);
    }
    const std::optional<SignalRef> ref = FindSignal(rawId, name, line, "SG_MUL_VAL_");
    if (!ref) return;
    setting.Ref = *ref;
    muxSettings_.push_back(std::move(setting));
}

}  // namespace varnock::cli::dbc::detail
