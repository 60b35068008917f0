// What is made of a file once all of it is read: which messages are J1939
// parameter groups, where each signal's bits lie, the float types checked
// against the lengths, each multiplexed signal's multiplexor and values, the
// names the signals are shown by, and the warnings about what was read.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "dbc/DbcParser.h"
#include "text/Escape.h"
#include "varnock/J1939.h"

namespace varnock::cli::dbc::detail {

namespace {

// An attribute's value as text: an enumeration's index names its value.
std::string AttributeText(const AttributeValue& value, const AttributeDefinition* definition) {
    if (value.IsText) return value.Text;
    if (definition != nullptr && definition->Type == AttributeType::Enum) {
        const double index = value.Value.Value;
        if (index >= 0 && index < static_cast<double>(definition->EnumValues.size())) {
            return definition->EnumValues[static_cast<std::size_t>(index)];
        }
    }
    return {};
}

// 10^n for n within 0 to 38, in 128 bits; 0 beyond.
__extension__ using Int128 = __int128;
Int128 PowerOfTen(int n) noexcept {
    if (n < 0 || n > 38) return 0;
    Int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// The whole-number form of the signal's scaling (Dbc.h), when there is one.
void SetExactScaling(Signal& signal) noexcept {
    const Number& f = signal.Factor;
    const Number& o = signal.Offset;
    if (!f.Exact || !o.Exact) return;
    const int decimals = std::max({0, f.Scale, o.Scale});
    const Int128 fp = PowerOfTen(decimals - f.Scale);
    const Int128 op = PowerOfTen(decimals - o.Scale);
    Int128 factor = 0;
    Int128 offset = 0;
    if (fp == 0 || op == 0 || __builtin_mul_overflow(Int128{f.Mantissa}, fp, &factor) ||
        __builtin_mul_overflow(Int128{o.Mantissa}, op, &offset)) {
        return;
    }
    constexpr Int128 kFactorLimit = Int128{1} << 62;
    if (factor >= kFactorLimit || factor <= -kFactorLimit || offset > INT64_MAX ||
        offset < INT64_MIN) {
        return;
    }
    signal.ExactScaling = true;
    signal.Decimals = decimals;
    signal.ScaledFactor = static_cast<std::int64_t>(factor);
    signal.ScaledOffset = static_cast<std::int64_t>(offset);
}

}  // namespace

void Parser::Finish() {
    const auto definition = [&](const std::string& name) -> const AttributeDefinition* {
        const auto found = definitions_.find(name);
        return found == definitions_.end() ? nullptr : &found->second;
    };
    const auto fallback = [&](const std::string& name) -> const AttributeValue* {
        const auto found = defaults_.find(name);
        return found == defaults_.end() ? nullptr : &found->second;
    };
    const AttributeValue* protocol = protocolType_ ? &*protocolType_ : fallback("ProtocolType");
    const bool j1939Database =
        protocol != nullptr && AttributeText(*protocol, definition("ProtocolType")) == "J1939";
    const AttributeDefinition* frameFormat = definition("VFrameFormat");
    const AttributeValue* defaultFormat = fallback("VFrameFormat");

    std::stable_sort(
        muxSettings_.begin(), muxSettings_.end(),
        [](const MuxSetting& a, const MuxSetting& b) { return a.Ref.Message < b.Ref.Message; });
    for (const auto& [ref, line] : floatLines_) {
        const Signal& signal = At(ref);
        const std::size_t bits = signal.Type == ValueType::Float32   ? 32
                                 : signal.Type == ValueType::Float64 ? 64
                                                                     : signal.Length;
        if (signal.Length != bits) {
            throw DbcError{line, fmt::format("SIG_VALTYPE_: signal {} is {} bits long; a {}-bit "
                                             "float must be {} bits",
                                             Printable(signal.Name), signal.Length, bits, bits)};
        }
    }

    for (std::size_t i = 0; i < db_.Messages.size(); ++i) {
        Message& message = db_.Messages[i];
        const AttributeValue* format = frameFormats_[i] ? &*frameFormats_[i] : defaultFormat;
        const bool j1939Frame =
            format != nullptr && AttributeText(*format, frameFormat) == "J1939PG";
        message.J1939 = message.Extended && (j1939Database || j1939Frame);
        const J1939Identifier id = DecodeJ1939(message.Id);
        message.Pgn = static_cast<std::uint32_t>(id.Pgn);
        message.Source = id.SourceAddress;
        // The message's warnings in the order of their lines.
        const std::size_t warned = db_.Warnings.size();
        CheckTwin(message, i);
        FinishMessage(message, i);
        std::stable_sort(db_.Warnings.begin() + static_cast<std::ptrdiff_t>(warned),
                         db_.Warnings.end(),
                         [](const dbc::Note& a, const dbc::Note& b) { return a.Line < b.Line; });
    }
}

void Parser::CheckTwin(const Message& message, std::size_t index) {
    if (!message.J1939) return;
    constexpr std::uint32_t kWithoutPriority = 0x03FFFFFF;
    const auto [first, fresh] =
        j1939Twins_.emplace(message.Id & kWithoutPriority, static_cast<std::uint32_t>(index));
    if (fresh) return;
    const Message& twin = db_.Messages[first->second];
    const bool pdu1 = ((message.Id >> 16) & 0xFF) < 240;
    Warn(message.Line,
         fmt::format("BO_ {}: message {} (line {}) has the same PGN {}, source 0x{:02X}{}, its "
                     "identifier differing only in priority: frames match {}, never this one",
                     Printable(message.Name), Printable(twin.Name), twin.Line, message.Pgn,
                     message.Source,
                     pdu1 ? fmt::format(" and destination 0x{:02X}", (message.Id >> 8) & 0xFF)
                          : std::string(),
                     Printable(twin.Name)));
}

void Parser::NameSignals(Message& message, std::size_t index) {
    const std::vector<Signal>& signals = message.Signals;
    const auto m = static_cast<std::uint32_t>(index);
    // Most messages have no long names and no name twice: each signal is
    // shown by its name.
    bool plain = true;
    for (std::size_t s = 0; s < signals.size() && plain; ++s) {
        plain = signals[s].LongName.empty() && signalIndex_.Find(m, signals[s].Name) == s;
    }
    if (plain) return;
    std::unordered_set<std::string_view> owned;  // every signal's ShownName()
    for (const Signal& s : signals) owned.insert(s.ShownName());
    std::unordered_map<std::string_view, std::uint32_t> shown;  // a name's signal
    std::unordered_map<std::string_view, unsigned> numbered;    // the last number given
    std::vector<std::string_view> names(signals.size());
    bool renamed = false;
    for (std::size_t s = 0; s < signals.size(); ++s) {
        const Signal& signal = signals[s];
        const std::string_view name = signal.ShownName();
        const auto [earlier, fresh] = shown.emplace(name, static_cast<std::uint32_t>(s));
        names[s] = name;
        if (!fresh) {
            unsigned& n = numbered.emplace(name, 1).first->second;
            std::string numberedName;
            do {
                numberedName = fmt::format("{}#{}", name, ++n);
            } while (owned.contains(numberedName) || shown.contains(numberedName));
            names[s] = db_.Text.Add(numberedName);
            shown.emplace(names[s], static_cast<std::uint32_t>(s));
            renamed = true;
        }
        const std::string renaming =
            fresh ? std::string() : fmt::format("; this one is shown as {}", Printable(names[s]));
        const std::uint32_t first =
            signalIndex_.Find(m, signal.Name).value_or(static_cast<std::uint32_t>(s));
        if (first != s) {
            Warn(signal.Line,
                 fmt::format("SG_ {}: message {} has a signal of this name already (line {}), "
                             "the one BA_, VAL_ and SIG_VALTYPE_ lines name{}",
                             Printable(signal.Name), Printable(message.Name), signals[first].Line,
                             renaming));
        } else if (!fresh) {
            const Signal& other = signals[earlier->second];
            Warn(signal.Line, fmt::format("SG_ {}: shown as {}, as signal {} (line {}) is{}",
                                          Printable(signal.Name), Printable(name),
                                          Printable(other.Name), other.Line, renaming));
        }
    }
    if (renamed) message.OwnNames = std::move(names);
}

void Parser::FinishMessage(Message& message, std::size_t index) {
    for (Signal& signal : message.Signals) {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        if (signal.Order == ByteOrder::Little) {
            first = signal.StartBit / 8u;
            last = (signal.StartBit + signal.Length - 1u) / 8u;
        } else {
            // The most significant bit's place counted from byte 0's bit 7
            // onwards, as the bits of a big-endian number follow each other.
            const std::uint32_t msb = signal.StartBit / 8u * 8u + 7u - signal.StartBit % 8u;
            first = msb / 8u;
            last = (msb + signal.Length - 1u) / 8u;
        }
        signal.FirstByte = first;
        signal.EndByte = last + 1;
        if (signal.EndByte > message.Length) {
            signal.OutsideMessage = true;
            Warn(signal.Line,
                 fmt::format("SG_ {}: needs {} bytes, more than message {}'s length of {}; it is "
                             "read only from data that long",
                             Printable(signal.Name), signal.EndByte, Printable(message.Name),
                             message.Length));
        }
        const bool rangeLength =
            signal.Length == 2 || signal.Length == 8 || signal.Length == 16 || signal.Length == 32;
        if (message.J1939 && rangeLength && !signal.Signed && signal.Type == ValueType::Integer) {
            signal.RangeBits = static_cast<std::uint8_t>(signal.Length);
        }
        SetExactScaling(signal);
    }
    NameSignals(message, index);
    ResolveMultiplexing(message, index);
}

void Parser::ResolveMultiplexing(Message& message, std::size_t index) {
    std::vector<Signal>& signals = message.Signals;
    // The plain multiplexors (M): the switch of every mN signal SG_MUL_VAL_
    // says nothing about.
    std::uint32_t plain = kNoSignal;
    std::size_t plainCount = 0;
    for (std::size_t s = 0; s < signals.size(); ++s) {
        if (signals[s].IsMultiplexor && signals[s].MuxValue < 0) {
            plain = static_cast<std::uint32_t>(s);
            ++plainCount;
        }
    }
    const auto find = [&](const std::string& name) {
        return signalIndex_.Find(static_cast<std::uint32_t>(index), name).value_or(kNoSignal);
    };
    // SG_MUL_VAL_'s settings are sorted by message (Finish()).
    std::vector<const MuxSetting*> settings(signals.size(), nullptr);
    const auto bySignal = [](const MuxSetting& a, const MuxSetting& b) {
        return a.Ref.Message < b.Ref.Message;
    };
    MuxSetting key;
    key.Ref.Message = static_cast<std::uint32_t>(index);
    const auto [from, to] =
        std::equal_range(muxSettings_.begin(), muxSettings_.end(), key, bySignal);
    for (auto it = from; it != to; ++it) settings[it->Ref.Signal] = &*it;

    for (std::size_t s = 0; s < signals.size(); ++s) {
        Signal& signal = signals[s];
        const MuxSetting* setting = settings[s];
        if (signal.MuxValue < 0) {
            if (setting != nullptr) {
                throw DbcError{setting->Line,
                               fmt::format("SG_MUL_VAL_: signal {} is not multiplexed (no mN)",
                                           Printable(signal.Name))};
            }
            continue;
        }
        std::vector<MuxRange> ranges;
        if (setting != nullptr) {
            signal.Multiplexor = find(setting->Multiplexor);
            if (signal.Multiplexor == kNoSignal || !signals[signal.Multiplexor].IsMultiplexor) {
                throw DbcError{
                    setting->Line,
                    fmt::format("SG_MUL_VAL_: {} is no multiplexor (M or mNM) of "
                                "message {}",
                                Printable(setting->Multiplexor), Printable(message.Name))};
            }
            ranges = setting->Ranges;
        } else {
            if (plainCount != 1) {
                throw DbcError{
                    signal.Line,
                    plainCount == 0
                        ? fmt::format("SG_ {}: multiplexed, but message {} has no multiplexor (M)",
                                      Printable(signal.Name), Printable(message.Name))
                        : fmt::format("SG_ {}: message {} has several multiplexors (M) and no "
                                      "SG_MUL_VAL_ says which one selects this signal",
                                      Printable(signal.Name), Printable(message.Name))};
            }
            signal.Multiplexor = plain;
            const auto value = static_cast<std::uint64_t>(signal.MuxValue);
            ranges.push_back({value, value});
        }
        auto store = std::make_unique<MuxRange[]>(ranges.size());
        std::copy(ranges.begin(), ranges.end(), store.get());
        signal.MuxRanges = std::span<const MuxRange>(store.get(), ranges.size());
        db_.MuxStore.push_back(std::move(store));
        message.Multiplexed = true;
    }

    // A chain of multiplexors must end. Each signal is walked from once: to
    // a signal known to end (or none), or back into the walk, a loop.
    enum : std::uint8_t { kUnseen, kWalking, kEnds };
    std::vector<std::uint8_t> state(signals.size(), kUnseen);
    for (std::size_t s = 0; s < signals.size(); ++s) {
        std::uint32_t at = static_cast<std::uint32_t>(s);
        while (at != kNoSignal && state[at] == kUnseen) {
            state[at] = kWalking;
            at = signals[at].Multiplexor;
        }
        if (at != kNoSignal && state[at] == kWalking) {
            throw DbcError{signals[at].Line,
                           fmt::format("SG_ {}: its multiplexors select each other in a loop",
                                       Printable(signals[at].Name))};
        }
        for (at = static_cast<std::uint32_t>(s); at != kNoSignal && state[at] == kWalking;
             at = signals[at].Multiplexor) {
            state[at] = kEnds;
        }
    }
}

}  // namespace varnock::cli::dbc::detail
