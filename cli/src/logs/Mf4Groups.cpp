#include "logs/Mf4Groups.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

namespace varnock::cli::mf4 {

namespace {

// Channel and data types of a channel block.
constexpr std::uint8_t kFixed = 0;
constexpr std::uint8_t kVlsd = 1;
constexpr std::uint8_t kMaster = 2;
constexpr std::uint8_t kVirtualMaster = 3;
constexpr std::uint8_t kVirtual = 6;
constexpr std::uint8_t kTimeSync = 1;
constexpr std::uint8_t kByteArray = 10;
// The most channels of a group looked at (a group of bus events has a dozen).
constexpr std::size_t kMaxChannels = 4096;
constexpr std::size_t kChannelFields = 16;  // channel type to flags

constexpr std::array<std::string_view, 9> kBusTypes = {
    "", "", "CAN", "LIN", "MOST", "FlexRay", "K-Line", "Ethernet", "USB"};

struct Channel {
    std::uint64_t offset = 0;
    std::uint64_t next = 0, composition = 0, name = 0, conversion = 0, data = 0;
    std::uint8_t type = 0, sync = 0, dataType = 0, bit = 0;
    std::uint32_t byte = 0, bits = 0;
    std::string text;  // the name
};

bool ReadChannel(File& file, Trouble& trouble, Block& block, std::uint64_t from, std::uint64_t link,
                 Channel& out) {
    if (!block.Read(file, trouble, from, link, "CN", 6, kChannelFields, "a channel block (##CN)"))
        return false;
    out.offset = link;
    out.next = block.Link(0);
    out.composition = block.Link(1);
    out.name = block.Link(2);
    out.conversion = block.Link(4);
    out.data = block.Link(5);
    const unsigned char* d = block.Data();
    out.type = d[0];
    out.sync = d[1];
    out.dataType = d[2];
    out.bit = d[3];
    out.byte = U32(d + 4);
    out.bits = U32(d + 8);
    return ReadText(file, trouble, link, out.name, out.text);
}

std::string_view Short(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// What a layout is being built from: the file and where the frame's fields go.
class LayoutReader {
public:
    LayoutReader(File& file, Trouble& trouble, std::uint32_t recordBytes, FrameLayout& layout,
                 std::string& skip)
        : file_(file), trouble_(trouble), recordBytes_(recordBytes), layout_(layout), skip_(skip) {}

    bool Chain(std::uint64_t from, std::uint64_t first, bool top, std::string_view parent);
    std::string_view Kind() const noexcept { return kind_; }

private:
    bool Take(const Channel& c, std::string_view field);
    bool MakeField(const Channel& c, Field& field, bool offset);
    bool Skip(std::string reason) {
        if (skip_.empty()) skip_ = std::move(reason);
        return true;
    }

    File& file_;
    Trouble& trouble_;
    std::uint32_t recordBytes_;
    FrameLayout& layout_;
    std::string& skip_;
    std::string kind_;  // CAN_DataFrame, ...
    std::size_t channels_ = 0;
    Block block_;
};

bool LayoutReader::Chain(std::uint64_t from, std::uint64_t first, bool top,
                         std::string_view parent) {
    LoopGuard guard;
    Channel c;
    for (std::uint64_t link = first; link != 0; link = c.next) {
        if (!guard.Step(link)) {
            return trouble_.Fail(link,
                                 "the chain of channel blocks (##CN) comes back to this "
                                 "block (a link loop)");
        }
        if (++channels_ > kMaxChannels)
            return Skip(fmt::format("more than {} channels", kMaxChannels));
        if (!ReadChannel(file_, trouble_, block_, from, link, c)) return false;
        from = link;
        if (top && (c.type == kMaster || c.type == kVirtualMaster) && c.sync == kTimeSync) {
            if (!layout_.time.Present() && !MakeField(c, layout_.time, false)) return false;
            continue;
        }
        if (top && c.composition != 0) {
            // A byte-array channel composed of the frame's fields.
            Block composed;
            if (!composed.Read(file_, trouble_, link, c.composition, "CNCA", 0, 0,
                               "a channel or array block (##CN, ##CA)", false))
                return false;
            if (composed.Id() == "CN") {
                const std::string kind = c.text;
                if (!Chain(link, c.composition, false, kind)) return false;
                continue;
            }
        }
        // A field of a frame: `CAN_DataFrame.ID`, or `ID` among the fields
        // of the composed channel `CAN_DataFrame`.
        const std::string_view name = c.text;
        std::string_view kind = parent;
        if (kind.empty()) {
            const std::size_t dot = name.find('.');
            if (dot == std::string_view::npos) continue;
            kind = name.substr(0, dot);
        }
        if (kind_.empty()) kind_ = kind;
        if (kind == kind_ && !Take(c, Short(name))) return false;
    }
    return true;
}

bool LayoutReader::Take(const Channel& c, std::string_view field) {
    struct Named {
        std::string_view name;
        Field FrameLayout::*field;
    };
    static constexpr std::array<Named, 10> kFields = {{
        {"BusChannel", &FrameLayout::bus},
        {"ID", &FrameLayout::id},
        {"IDE", &FrameLayout::ide},
        {"DLC", &FrameLayout::dlc},
        {"DataLength", &FrameLayout::length},
        {"Dir", &FrameLayout::dir},
        {"EDL", &FrameLayout::edl},
        {"BRS", &FrameLayout::brs},
        {"ESI", &FrameLayout::esi},
        {"DataBytes", &FrameLayout::bytes},
    }};
    for (const Named& n : kFields) {
        if (n.name != field) continue;
        Field& out = layout_.*n.field;
        if (out.Present()) return true;  // the first of two
        if (n.field == &FrameLayout::bytes && c.type == kVlsd) {
            layout_.signalData = true;
            layout_.signalLink = c.data;
            layout_.signalFrom = c.offset;
            return MakeField(c, out, true);
        }
        return MakeField(c, out, false);
    }
    return true;
}

bool LayoutReader::MakeField(const Channel& c, Field& field, bool offset) {
    const std::string name = c.text.empty() ? fmt::format("at offset {}", c.offset) : c.text;
    std::string why;
    if (!field.conversion.Read(file_, trouble_, c.offset, c.conversion, why)) {
        if (trouble_.Any()) return false;
        field = Field{};
        return Skip(fmt::format("the channel {} has {}", name, why));
    }
    if (c.type == kVirtual || c.type == kVirtualMaster) {
        field.kind = Field::Kind::Virtual;
        field.Prepare(recordBytes_);
        return true;
    }
    if (c.type != kFixed && c.type != kMaster && !(offset && c.type == kVlsd))
        return Skip(fmt::format("the channel {} is of channel type {}", name, c.type));
    // The data bytes are bytes whatever their data type says; other fields
    // are numbers (a byte array as an unsigned little-endian one), and the
    // offset of bytes kept elsewhere an unsigned one.
    const bool bytes = &field == &layout_.bytes && !offset;
    switch (bytes || offset ? kByteArray : c.dataType) {
        case 0:
        case kByteArray: field.kind = Field::Kind::Unsigned; break;
        case 1: field.kind = Field::Kind::Unsigned, field.bigEndian = true; break;
        case 2: field.kind = Field::Kind::Signed; break;
        case 3: field.kind = Field::Kind::Signed, field.bigEndian = true; break;
        case 4: field.kind = Field::Kind::Float; break;
        case 5: field.kind = Field::Kind::Float, field.bigEndian = true; break;
        default: return Skip(fmt::format("the channel {} is of data type {}", name, c.dataType));
    }
    if (bytes) field.kind = Field::Kind::Bytes;
    field.bit = static_cast<std::uint8_t>(c.bit & 7);
    field.bits = c.bits;
    field.byte = c.byte;
    if ((field.kind == Field::Kind::Float && c.bits != 32 && c.bits != 64) ||
        (!bytes && (c.bits == 0 || c.bits > 64 || (field.bigEndian && field.bit + c.bits > 64))) ||
        (bytes && (c.bits % 8 != 0 || field.bit != 0))) {
        field = Field{};
        return Skip(fmt::format("the channel {} is {} bits at bit {}", name, c.bits, c.bit));
    }
    const std::uint64_t end = std::uint64_t{c.byte} + (std::uint64_t{field.bit} + c.bits + 7) / 8;
    if (end > recordBytes_) {
        return trouble_.Fail(c.offset, fmt::format("the channel {} ends at byte {} of a record of "
                                                   "{} bytes",
                                                   name, end, recordBytes_));
    }
    field.Prepare(recordBytes_);
    return true;
}

// Whether `x` is a whole number, within what a double holds of it.
bool IsWhole(double x) noexcept {
    return std::isfinite(x) && std::abs(x - std::round(x)) <= 1e-6 * std::max(1.0, std::abs(x));
}

TimeScale ScaleOf(const Field& time) {
    TimeScale scale;
    if (!time.Present() || !time.conversion.IsLinear()) return scale;
    const double factor = time.conversion.Factor();
    const double perRaw = factor * 1e9;
    const double add = time.conversion.Offset() * 1e9;
    if (!IsWhole(perRaw) || !IsWhole(add) || perRaw < 1 || perRaw > 1e12 || std::abs(add) > 9e18)
        return scale;
    scale.exact = true;
    scale.perRaw = std::llround(perRaw);
    scale.add = std::llround(add);
    if (time.kind != Field::Kind::Float) {
        // The decimals of the factor: 1e-6 s per bit, six.
        for (int d = 0; d <= 9; ++d) {
            const double units = factor * std::pow(10.0, d);
            if (units >= 0.5 && IsWhole(units)) {
                scale.decimals = std::max(d, 1);
                break;
            }
        }
    }
    return scale;
}

}  // namespace

bool Conversion::Read(File& file, Trouble& trouble, std::uint64_t from, std::uint64_t link,
                      std::string& why) {
    type_ = Type::Identity;
    values_.clear();
    if (link == 0) return true;
    Block block;
    if (!block.Read(file, trouble, from, link, "CC", 4, 24, "a conversion block (##CC)"))
        return false;
    const unsigned char* d = block.Data();
    const unsigned code = d[0];
    const std::size_t count = U16(d + 6);
    if (24 + 8 * count > block.Held()) {
        why = fmt::format("a conversion of {} values, more than varnock-cli reads", count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) values_.push_back(F64(d + 24 + 8 * i));
    std::size_t needed = 0;
    switch (code) {
        case 0: type_ = Type::Identity; break;
        case 1: type_ = Type::Linear, needed = 2; break;
        case 2: type_ = Type::Rational, needed = 6; break;
        case 4: type_ = Type::Interpolated, needed = 2; break;
        case 5: type_ = Type::Table, needed = 2; break;
        case 6: type_ = Type::Ranges, needed = 1; break;
        default:
            why = fmt::format("a conversion of type {}, which varnock-cli does not read", code);
            return false;
    }
    const bool pairs = type_ == Type::Interpolated || type_ == Type::Table;
    if (count < needed || (pairs && count % 2 != 0) || (type_ == Type::Ranges && count % 3 != 1)) {
        why = fmt::format("a conversion of type {} with {} values", code, count);
        return false;
    }
    return true;
}

double Conversion::Apply(double x) const noexcept {
    const std::vector<double>& v = values_;
    switch (type_) {
        case Type::Identity: return x;
        case Type::Linear: return v[0] + v[1] * x;
        case Type::Rational: {
            const double below = (v[3] * x + v[4]) * x + v[5];
            return below == 0 ? 0 : ((v[0] * x + v[1]) * x + v[2]) / below;
        }
        case Type::Interpolated:
        case Type::Table: {
            const std::size_t n = v.size() / 2;
            if (x <= v[0]) return v[1];
            for (std::size_t i = 1; i < n; ++i) {
                const double low = v[2 * i - 2], high = v[2 * i];
                if (x > high) continue;
                if (type_ == Type::Table) return x - low <= high - x ? v[2 * i - 1] : v[2 * i + 1];
                const double span = high - low;
                return span <= 0 ? v[2 * i + 1]
                                 : v[2 * i - 1] + (v[2 * i + 1] - v[2 * i - 1]) * (x - low) / span;
            }
            return v[2 * n - 1];
        }
        case Type::Ranges: {
            const std::size_t n = v.size() / 3;
            for (std::size_t i = 0; i < n; ++i) {
                if (x >= v[3 * i] && x <= v[3 * i + 1]) return v[3 * i + 2];
            }
            return v.back();
        }
    }
    return x;
}

std::uint64_t Field::RawBytes(const unsigned char* record) const noexcept {
    const unsigned char* p = record + byte;
    const std::size_t n = (std::size_t{bit} + bits + 7) / 8;
    std::uint64_t value = 0;
    if (!bigEndian) {
        const std::size_t low = std::min<std::size_t>(n, 8);
        for (std::size_t i = 0; i < low; ++i) value |= std::uint64_t{p[i]} << (8 * i);
        value >>= bit;
        if (n == 9) value |= std::uint64_t{p[8]} << (64 - bit);
    } else {
        // The bytes read as one big-endian number, then shifted and cut (as
        // mdfreader reads a big-endian channel; n is at most 8 here).
        for (std::size_t i = 0; i < n; ++i) value = value << 8 | p[i];
        value >>= bit;
    }
    return value & mask;
}

void Field::Prepare(std::uint32_t recordBytes) {
    mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    if (kind == Kind::Virtual && conversion.Kind() == Conversion::Type::Linear &&
        conversion.Factor() == 0) {
        kind = Kind::Constant;
        constant = conversion.Offset();
    }
    const bool bitsHeld = kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float;
    wide = bitsHeld && std::endian::native == std::endian::little && !bigEndian &&
           bit + bits <= 64 && std::uint64_t{byte} + 8 <= recordBytes;
    plain = kind == Kind::Unsigned && conversion.Kind() == Conversion::Type::Identity;
    wholes.clear();
    if (kind == Kind::Unsigned && !plain && bits <= 8) {
        // A DLC's data length, a flag's value: each raw value looked up.
        for (std::uint64_t raw = 0; raw <= mask; ++raw)
            wholes.push_back(WholeOf(conversion.Apply(static_cast<double>(raw))));
    }
}

double Field::RawValue(const unsigned char* record, std::uint64_t index) const noexcept {
    double raw = 0;
    switch (kind) {
        case Kind::Absent:
        case Kind::Bytes: return 0;
        case Kind::Constant: return constant;
        case Kind::Virtual: raw = static_cast<double>(index); break;
        case Kind::Unsigned: raw = static_cast<double>(Raw(record)); break;
        case Kind::Signed: {
            std::uint64_t bitsValue = Raw(record);
            if (bits < 64 && (bitsValue >> (bits - 1)) != 0) bitsValue |= ~std::uint64_t{0} << bits;
            raw = static_cast<double>(static_cast<std::int64_t>(bitsValue));
            break;
        }
        case Kind::Float: {
            const std::uint64_t b = Raw(record);
            if (bits == 32) {
                float f;
                const auto b32 = static_cast<std::uint32_t>(b);
                std::memcpy(&f, &b32, sizeof f);
                raw = f;
            } else {
                std::memcpy(&raw, &b, sizeof raw);
            }
            break;
        }
    }
    return raw;
}

std::uint64_t Field::WholeOf(double value) noexcept {
    if (!(value >= 0)) return 0;
    if (value >= 1.8e19) return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(value + 0.5);
}

std::int64_t FrameLayout::OtherNanoseconds(const unsigned char* record,
                                           std::uint64_t index) const noexcept {
    if (!time.Present()) return 0;
    if (scale.exact) {
        if (time.kind == Field::Kind::Unsigned || time.kind == Field::Kind::Signed) {
            std::uint64_t raw = time.Raw(record);
            const bool negative =
                time.kind == Field::Kind::Signed && time.bits < 64 && (raw >> (time.bits - 1)) != 0;
            if (negative) raw |= ~std::uint64_t{0} << time.bits;
            const auto value = static_cast<std::int64_t>(raw);
            std::int64_t ns = 0;
            if (!__builtin_mul_overflow(value, scale.perRaw, &ns) &&
                !__builtin_add_overflow(ns, scale.add, &ns))
                return ns;
        } else if (time.kind == Field::Kind::Float || time.kind == Field::Kind::Virtual) {
            return ExactNanoseconds(time.RawValue(record, index));
        }
    }
    const double ns = time.Value(record, index) * 1e9;
    if (!std::isfinite(ns)) return 0;
    if (std::abs(ns) >= 9e18)
        return ns < 0 ? -9'000'000'000'000'000'000 : 9'000'000'000'000'000'000;
    return RoundHalfAway(ns);
}

bool ReadLayout(File& file, Trouble& trouble, const Block& group, std::uint32_t recordBytes,
                FrameLayout& layout, std::string& skip) {
    layout = FrameLayout{};
    skip.clear();
    const std::uint64_t source = group.Link(3);
    if (source != 0) {
        Block si;
        if (!si.Read(file, trouble, group.Offset(), source, "SI", 3, 3,
                     "a source information block (##SI)"))
            return false;
        const unsigned bus = si.Data()[1];
        if (bus > 2) {
            skip = bus < kBusTypes.size() ? fmt::format("a {} bus group", kBusTypes[bus])
                                          : fmt::format("a group of bus type {}", bus);
            return true;
        }
    }
    LayoutReader reader(file, trouble, recordBytes, layout, skip);
    if (!reader.Chain(group.Offset(), group.Link(1), true, {})) return false;
    if (!skip.empty()) return true;
    const std::string_view kind = reader.Kind();
    if (kind == "CAN_DataFrame") {
        layout.type = FrameType::Data;
    } else if (kind == "CAN_RemoteFrame") {
        layout.type = FrameType::Remote;
    } else if (kind == "CAN_ErrorFrame") {
        layout.type = FrameType::Error;
    } else {
        skip = kind.empty() ? std::string("no bus events")
                            : fmt::format("{} events, no CAN frames", kind);
        return true;
    }
    if (layout.type != FrameType::Error && !layout.id.Present()) {
        skip = fmt::format("a {} group without an ID channel", kind);
        return true;
    }
    layout.scale = ScaleOf(layout.time);
    layout.doubleTime = layout.scale.exact && layout.time.kind == Field::Kind::Float &&
                        layout.time.bits == 64 && layout.time.wide;
    return true;
}

}  // namespace varnock::cli::mf4
