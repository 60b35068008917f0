#include "dbc/DbcReader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>

#include <fmt/format.h>

#include "dbc/DbcParser.h"
#include "platform/Platform.h"
#include "text/Escape.h"
#include "varnock/J1939.h"

namespace varnock::cli::dbc {

std::string_view TextArena::Add(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlock / 4) {
        // A long text gets a block of its own, before the one being filled.
        auto block = std::make_unique<char[]>(text.size());
        std::memcpy(block.get(), text.data(), text.size());
        const char* const at = block.get();
        blocks_.insert(blocks_.empty() ? blocks_.end() : blocks_.end() - 1, std::move(block));
        return {at, text.size()};
    }
    if (kBlock - used_ < text.size()) {
        blocks_.push_back(std::make_unique<char[]>(kBlock));
        used_ = 0;
    }
    char* const at = blocks_.back().get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
}

namespace detail {

namespace {

constexpr std::uint64_t kExtendedFlag = 0x80000000;
// Vector's pseudo-message for the signals of no message.
constexpr std::uint64_t kIndependentSignals = 0xC0000000;

// The sections of the DBC grammar that hold nothing for decoding: passed
// over up to their ';'.
constexpr std::array<std::string_view, 20> kSkipped = {
    "EV_",           "ENVVAR_DATA_",   "SGTYPE_",
    "SGTYPE_VAL_",   "BA_DEF_SGTYPE_", "BA_SGTYPE_",
    "SIG_TYPE_REF_", "SIG_GROUP_",     "SIGTYPE_VALTYPE_",
    "BA_DEF_REL_",   "BA_REL_",        "BA_DEF_DEF_REL_",
    "BU_SG_REL_",    "BU_EV_REL_",     "BU_BO_REL_",
    "CAT_DEF_",      "CAT_",           "FILTER",
    "EV_DATA_",      "NS_DESC_",
};

// The sections read.
constexpr std::array<std::string_view, 15> kRead = {
    "VERSION",    "NS_",  "BS_",          "BU_",         "BO_",
    "SG_",        "CM_",  "BA_DEF_",      "BA_DEF_DEF_", "BA_",
    "VAL_TABLE_", "VAL_", "SIG_VALTYPE_", "BO_TX_BU_",   "SG_MUL_VAL_",
};

bool IsKeyword(std::string_view word) {
    return std::find(kRead.begin(), kRead.end(), word) != kRead.end() ||
           std::find(kSkipped.begin(), kSkipped.end(), word) != kSkipped.end();
}

}  // namespace

std::uint64_t SignalIndex::Hash(std::uint32_t message, std::string_view name) noexcept {
    return std::hash<std::string_view>{}(name) ^ (message * 0x9E3779B97F4A7C15u);
}

void SignalIndex::Add(std::uint32_t message, std::uint32_t signal) {
    if (2 * (used_ + 1) > slots_.size()) {
        std::vector<std::uint64_t> old(std::max<std::size_t>(64, 2 * slots_.size()), 0);
        old.swap(slots_);
        used_ = 0;
        for (const std::uint64_t entry : old) {
            if (entry != 0) Place(entry);
        }
    }
    const std::string_view name = messages_[message].Signals[signal].Name;
    if (!Find(message, name)) Place(std::uint64_t{message + 1u} << 32 | signal);
}

void SignalIndex::Place(std::uint64_t entry) {
    const auto message = static_cast<std::uint32_t>(entry >> 32) - 1;
    const std::string_view name = messages_[message].Signals[entry & 0xFFFFFFFF].Name;
    std::size_t at = Hash(message, name) & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = entry;
    ++used_;
}

std::optional<std::uint32_t> SignalIndex::Find(std::uint32_t message, std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    for (std::size_t at = Hash(message, name) & (slots_.size() - 1); slots_[at] != 0;
         at = (at + 1) & (slots_.size() - 1)) {
        const std::uint64_t entry = slots_[at];
        const auto signal = static_cast<std::uint32_t>(entry);
        if ((entry >> 32) == message + 1u && messages_[message].Signals[signal].Name == name) {
            return signal;
        }
    }
    return std::nullopt;
}

void Parser::Run() {
    bool any = false;
    while (scan_.More()) {
        const std::string_view keyword = scan_.Word();
        if (keyword.empty()) {
            scan_.Expected(any ? "between sections" : "not a DBC file", "a DBC keyword");
        }
        if (!IsKeyword(keyword)) {
            scan_.Fail(fmt::format("{}'{}' is no DBC keyword", any ? "" : "not a DBC file: ",
                                   Printable(keyword.substr(0, 40))));
        }
        Statement(keyword);
        scan_.ClearSubject();  // its name may be gone with the statement
        any = true;
    }
    if (!any) throw DbcError{0, "empty; not a DBC file"};
    Finish();
}

void Parser::Statement(std::string_view keyword) {
    scan_.ClearSubject();
    if (keyword != "SG_") {
        current_.reset();
        inIndependentMessage_ = false;
    }
    if (keyword == "VERSION") {
        db_.Version = scan_.String("VERSION", kMaxName);
    } else if (keyword == "NS_") {
        ReadNamespace();
    } else if (keyword == "BS_") {
        scan_.Expect(':', "BS_");
        while (scan_.MoreOnLine()) {  // an old baud rate and BTR values: nothing for decoding
            if (!scan_.TakeOnLine(':') && !scan_.TakeOnLine(',') && scan_.WordOnLine().empty())
                scan_.Expected("BS_", "a number");
        }
    } else if (keyword == "BU_") {
        ReadNodes();
    } else if (keyword == "BO_") {
        ReadMessage();
    } else if (keyword == "SG_") {
        ReadSignal();
    } else if (keyword == "CM_") {
        ReadComment();
    } else if (keyword == "BA_DEF_") {
        ReadAttributeDefinition();
    } else if (keyword == "BA_DEF_DEF_") {
        ReadAttributeDefault();
    } else if (keyword == "BA_") {
        ReadAttribute();
    } else if (keyword == "VAL_TABLE_") {
        ReadValueTable();
    } else if (keyword == "VAL_") {
        ReadValueDescriptions();
    } else if (keyword == "SIG_VALTYPE_") {
        ReadSignalType();
    } else if (keyword == "BO_TX_BU_") {
        ReadTransmitters();
    } else if (keyword == "SG_MUL_VAL_") {
        ReadMultiplexValues();
    } else {
        Skip(keyword);
    }
}

void Parser::Skip(std::string_view keyword) {
    const std::uint32_t line = scan_.Line();
    scan_.SkipStatement(keyword);
    if (skippedKeywords_.emplace(keyword).second) {
        Note(line, fmt::format("{} skipped: it holds nothing for decoding", keyword));
    }
}

void Parser::Note(std::uint32_t line, std::string text) {
    if (db_.Notes.size() < Database::kMaxNotes) {
        db_.Notes.push_back({line, std::move(text)});
    } else {
        ++db_.NotesLeftOut;
    }
}

void Parser::Warn(std::uint32_t line, std::string text) {
    if (db_.Warnings.size() < Database::kMaxNotes) {
        db_.Warnings.push_back({line, std::move(text)});
    } else {
        ++db_.WarningsLeftOut;
    }
}

// NS_ : then the new symbols the file uses, each indented on a line of its
// own (or on the NS_ line itself); the first line that is not indented ends it.
void Parser::ReadNamespace() {
    scan_.Expect(':', "NS_");
    while (scan_.More() && !scan_.AtLineStart()) {
        if (scan_.Word().empty()) scan_.Expected("NS_", "a symbol");
    }
}

void Parser::ReadNodes() {
    scan_.Expect(':', "BU_");
    while (scan_.MoreOnLine()) {
        const std::string_view node = scan_.WordOnLine();
        if (node.empty()) scan_.Expected("BU_", "a node name");
        if (node.size() > kMaxName) scan_.Fail("BU_: a node name longer than 512 bytes");
        db_.Nodes.push_back(db_.Text.Add(ToUtf8(node)));
    }
}

void Parser::ReadMessage() {
    const std::uint32_t line = scan_.Line();
    const std::uint64_t raw = scan_.Unsigned("BO_", 0xFFFFFFFF);
    const std::string_view name = scan_.ExpectWord("BO_ identifier");
    scan_.Expect(':', "BO_ name");
    const auto length = static_cast<std::uint32_t>(scan_.Unsigned("BO_ length", kMaxMessageBytes));
    const std::string_view sender = scan_.WordOnLine();
    if (sender.size() > kMaxName) scan_.Fail("BO_: a sender name longer than 512 bytes");
    if (scan_.MoreOnLine()) scan_.Expected("BO_ sender", "the end of the line");

    if ((raw & kIndependentSignals) == kIndependentSignals) {
        inIndependentMessage_ = true;
        Note(line, fmt::format("BO_ {} ({}) holds signals of no message: left out", raw,
                               Printable(name)));
        return;
    }
    const bool extended = (raw & kExtendedFlag) != 0;
    const auto id = static_cast<std::uint32_t>(raw & ~kExtendedFlag);
    if (extended && id > kCanIdMask29) {
        scan_.Fail(
            fmt::format("BO_: identifier {} has bits set above the 29 of an extended "
                        "identifier (bit 31 marks it extended)",
                        raw));
    }
    if (!extended && id > 0x7FF) {
        scan_.Fail(
            fmt::format("BO_: identifier {} (0x{:X}) is more than 11 bits without bit 31, "
                        "which marks an extended identifier ({} for 0x{:X})",
                        raw, raw, raw | kExtendedFlag, raw));
    }
    if (db_.Messages.size() == kMaxMessages) {
        scan_.Fail(fmt::format("BO_: more than {} messages", kMaxMessages));
    }
    const auto [found, added] =
        messageByRawId_.emplace(raw, static_cast<std::uint32_t>(db_.Messages.size()));
    if (!added) {
        scan_.Fail(fmt::format("BO_: identifier {} is defined a second time (first at line {})",
                               raw, db_.Messages[found->second].Line));
    }
    Message& message = db_.Messages.emplace_back();
    message.Id = id;
    message.Extended = extended;
    message.Name = Keep(name);
    message.Length = length;
    message.Sender = Keep(sender);
    message.Line = line;
    frameFormats_.emplace_back();
    current_ = found->second;
}

void Parser::ReadMultiplexIndicator(std::string_view word, Signal& signal) {
    if (word == "M") {
        signal.IsMultiplexor = true;
        return;
    }
    std::size_t i = 1;
    std::int64_t value = 0;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9' && value < (INT64_MAX - 9) / 10) {
        value = value * 10 + (word[i] - '0');
        ++i;
    }
    const bool both = i == word.size() - 1 && word[i] == 'M';
    if (word.size() < 2 || word[0] != 'm' || i == 1 || (i != word.size() && !both)) {
        scan_.Fail(fmt::format("SG_ {}: '{}' is no multiplexing (M, mN or mNM)",
                               Printable(signal.Name), Printable(word.substr(0, 40))));
    }
    signal.MuxValue = value;
    signal.IsMultiplexor = both;
}

std::string_view Parser::Keep(std::string_view text) {
    return db_.Text.Add(IsValidUtf8(text) ? text : std::string_view(converted_ = ToUtf8(text)));
}

void Parser::ReadSignal() {
    const std::uint32_t line = scan_.Line();
    if (!current_ && !inIndependentMessage_) scan_.Fail("SG_ outside a message (no BO_ before it)");
    Signal signal;
    signal.Line = line;
    const std::string_view name = scan_.ExpectWord("SG_");
    signal.Name = name;  // for messages until it is kept
    scan_.SetSubject("SG_", name);
    if (!scan_.Take(':')) {
        const std::string_view indicator = scan_.Word();
        if (indicator.empty()) scan_.Expected("", "':'");
        ReadMultiplexIndicator(indicator, signal);
        scan_.Expect(':', "");
    }
    signal.StartBit = static_cast<std::uint16_t>(scan_.Unsigned(" start bit", 65535));
    scan_.Expect('|', "");
    const std::uint64_t length = scan_.Unsigned(" length", 65535);
    if (length == 0) scan_.FailAbout("", "a length of 0 bits");
    if (length > kMaxSignalBits) {
        scan_.FailAbout("", fmt::format("a length of {} bits; at most {}", length, kMaxSignalBits));
    }
    signal.Length = static_cast<std::uint16_t>(length);
    scan_.Expect('@', "");
    std::string_view order = scan_.WordOnLine();
    std::string_view sign;
    if (order.size() == 1) {
        sign = scan_.WordOnLine();
    } else if (order.size() == 2) {
        sign = order.substr(1);
        order = order.substr(0, 1);
    }
    if ((order != "0" && order != "1") || (sign != "+" && sign != "-")) {
        scan_.FailAbout("",
                        "expected the byte order and sign after '@' (1+, 1-, 0+ or 0-: 1 "
                        "little-endian, 0 big-endian; + unsigned, - signed)");
    }
    signal.Order = order == "1" ? ByteOrder::Little : ByteOrder::Big;
    signal.Signed = sign == "-";
    if (length > kMaxNumberBits) {
        if (signal.Order != ByteOrder::Little || signal.StartBit % 8 != 0 || length % 8 != 0) {
            scan_.FailAbout("", fmt::format("a signal of more than {} bits is read as bytes, and "
                                            "must be little-endian (@1) in whole bytes",
                                            kMaxNumberBits));
        }
        if (signal.IsMultiplexor) scan_.FailAbout("", "a multiplexor of more than 64 bits");
        signal.Type = ValueType::Bytes;
    }
    scan_.Expect('(', " scaling");
    signal.Factor = scan_.Decimal(" factor");
    scan_.Expect(',', " scaling");
    signal.Offset = scan_.Decimal(" offset");
    scan_.Expect(')', " scaling");
    scan_.Expect('[', " range");
    // A range's ends may be beyond a double's (J1939 DBCs give 1E+481 for
    // texts): infinite then.
    signal.Minimum = scan_.Decimal(" minimum", true).Value;
    scan_.Expect('|', " range");
    signal.Maximum = scan_.Decimal(" maximum", true).Value;
    scan_.Expect(']', " range");
    const std::string unit = scan_.String(" unit", kMaxName);
    // The receivers as written, commas between them: the line's rest.
    const char* first = nullptr;
    const char* last = nullptr;
    bool plain = true;  // one comma between names, no blanks
    std::size_t names = 0;
    while (scan_.MoreOnLine()) {
        if (scan_.TakeOnLine(',')) continue;
        const std::string_view receiver = scan_.WordOnLine();
        if (receiver.empty() || receiver.size() > kMaxName) {
            scan_.Expected(" receivers", "a node name");
        }
        if (first == nullptr) first = receiver.data();
        if (last != nullptr && receiver.data() != last + 1) plain = false;
        last = receiver.data() + receiver.size();
        ++names;
    }
    if (inIndependentMessage_) return;

    Message& message = db_.Messages[*current_];
    if (message.Signals.size() == kMaxSignalsPerMessage) {
        scan_.Fail(fmt::format("SG_: more than {} signals in message {}", kMaxSignalsPerMessage,
                               Printable(message.Name)));
    }
    if (db_.SignalCount == kMaxSignals) {
        scan_.Fail(fmt::format("SG_: more than {} signals in the file", kMaxSignals));
    }
    signal.Name = Keep(name);
    signal.Unit = db_.Text.Add(unit);
    if (names > 0) {
        if (!plain) {
            // Written with blanks: the names joined again with commas alone.
            std::string joined;
            bool gap = false;
            for (const char* p = first; p < last; ++p) {
                if (*p == ' ' || *p == '\t' || *p == ',') {
                    gap = true;
                    continue;
                }
                if (gap && !joined.empty()) joined.push_back(',');
                gap = false;
                joined.push_back(*p);
            }
            signal.Receivers = Keep(joined);
        } else {
            signal.Receivers = Keep({first, static_cast<std::size_t>(last - first)});
        }
    }
    message.Signals.push_back(signal);
    signalIndex_.Add(*current_, static_cast<std::uint32_t>(message.Signals.size() - 1));
    ++db_.SignalCount;
}

}  // namespace detail

namespace {

std::string Located(std::string_view name, const DbcError& error) {
    if (error.Line == 0) return fmt::format("{}: {}", Printable(name), error.Reason);
    return fmt::format("{}:{}: {}", Printable(name), error.Line, error.Reason);
}

}  // namespace

DbcResult ReadDbcText(std::string_view text, std::string_view name) {
    auto db = std::make_unique<Database>();
    db->File = std::string(name);
    try {
        detail::Parser parser(text, *db);
        parser.Run();
    } catch (const DbcError& error) {
        return {nullptr, Located(name, error)};
    }
    return {std::move(db), {}};
}

DbcResult ReadDbcFile(const std::string& path) {
    const int fd = platform::OpenForReading(path);
    if (fd < 0) return {nullptr, fmt::format("{}: {}", Printable(path), std::strerror(errno))};
    std::string text;
    std::string problem;
    const platform::FileStatus status = platform::Status(fd);
    if (status.known && status.regular) {
        if (status.size > kMaxFileBytes) {
            problem = fmt::format("{} bytes; a DBC file of more than {} MiB is not read",
                                  status.size, kMaxFileBytes >> 20);
        } else {
            text.reserve(static_cast<std::size_t>(status.size));
        }
    }
    char buffer[65536];
    while (problem.empty()) {
        const std::ptrdiff_t n = platform::Read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problem = std::strerror(errno);
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            problem =
                fmt::format("a DBC file of more than {} MiB is not read", kMaxFileBytes >> 20);
        } else {
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    platform::Close(fd);
    if (!problem.empty()) return {nullptr, fmt::format("{}: {}", Printable(path), problem)};
    return ReadDbcText(text, path);
}

}  // namespace varnock::cli::dbc
