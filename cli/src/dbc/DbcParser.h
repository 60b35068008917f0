#pragma once

// The reader's state while it goes through a file's sections, shared by
// DbcReader.cpp (the layout: BO_, SG_, and what is made of it at the end)
// and DbcSections.cpp (the sections that refer to messages and signals).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbc/Dbc.h"
#include "dbc/DbcScanner.h"

namespace varnock::cli::dbc::detail {

struct SignalRef {
    std::uint32_t Message = 0;
    std::uint32_t Signal = 0;
};

enum class AttributeType : std::uint8_t { Int, Hex, Float, String, Enum };

struct AttributeDefinition {
    AttributeType Type = AttributeType::String;
    std::vector<std::string> EnumValues;
};

// An attribute value as written: a number or a quoted text.
struct AttributeValue {
    bool IsText = false;
    std::string Text;
    Number Value;
};

// The first signal of each name in each message: open addressing in one
// array, an entry (message + 1) << 32 | signal, doubled when half full.
class SignalIndex {
public:
    explicit SignalIndex(const std::vector<Message>& messages) : messages_(messages) {}
    // Adds a signal unless its message has one of its name already.
    void Add(std::uint32_t message, std::uint32_t signal);
    std::optional<std::uint32_t> Find(std::uint32_t message, std::string_view name) const;

private:
    static std::uint64_t Hash(std::uint32_t message, std::string_view name) noexcept;
    void Place(std::uint64_t entry);

    const std::vector<Message>& messages_;
    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

class Parser {
public:
    Parser(std::string_view text, Database& db) : scan_(text), db_(db), signalIndex_(db.Messages) {}

    // Reads the whole file; throws DbcError.
    void Run();

private:
    // DbcReader.cpp
    void Statement(std::string_view keyword);
    void ReadNamespace();
    void ReadNodes();
    void ReadMessage();
    void ReadSignal();
    void ReadMultiplexIndicator(std::string_view word, Signal& signal);
    void Finish();
    void FinishMessage(Message& message, std::size_t index);
    void ResolveMultiplexing(Message& message, std::size_t index);
    // The names of its own of a message's signals (Message::OwnNames);
    // warns of a signal named as an earlier one.
    void NameSignals(Message& message, std::size_t index);
    // Warns of a J1939 message whose PGN, source and destination an earlier
    // one of the file has: only its priority differs, and no frame matches it.
    void CheckTwin(const Message& message, std::size_t index);
    void Note(std::uint32_t line, std::string text);
    void Warn(std::uint32_t line, std::string text);
    // `text` kept in the database's arena in UTF-8.
    std::string_view Keep(std::string_view text);
    void Skip(std::string_view keyword);

    // DbcSections.cpp
    void ReadComment();
    void ReadAttributeDefinition();
    void ReadAttributeDefault();
    void ReadAttribute();
    AttributeValue ReadAttributeValue(std::string_view context);
    void ReadValueTable();
    void ReadValueDescriptions();
    std::vector<ValueDescription> ReadDescriptionList(std::string_view context);
    void ReadSignalType();
    void ReadTransmitters();
    void ReadMultiplexValues();
    // The message of an identifier as written, or nothing (noted) when the
    // file defines none.
    std::optional<std::uint32_t> FindMessage(std::uint64_t rawId, std::uint32_t line,
                                             std::string_view keyword);
    std::optional<SignalRef> FindSignal(std::uint64_t rawId, std::string_view name,
                                        std::uint32_t line, std::string_view keyword);
    Signal& At(SignalRef ref) { return db_.Messages[ref.Message].Signals[ref.Signal]; }

    Scanner scan_;
    Database& db_;
    std::optional<std::uint32_t> current_;  // the message SG_ lines belong to
    bool inIndependentMessage_ = false;     // SG_ lines of VECTOR__INDEPENDENT_SIG_MSG
    std::unordered_map<std::uint64_t, std::uint32_t> messageByRawId_;
    SignalIndex signalIndex_;
    std::string converted_;  // Keep()'s text converted from Windows-1252
    std::unordered_map<std::string, AttributeDefinition> definitions_;
    std::unordered_map<std::string, AttributeValue> defaults_;
    std::optional<AttributeValue> protocolType_;
    std::vector<std::optional<AttributeValue>> frameFormats_;  // per message
    std::unordered_set<std::string> skippedKeywords_;
    std::unordered_set<std::string> notedUnknown_;
    std::size_t valueDescriptions_ = 0;
    // The explicit multiplexing of SG_MUL_VAL_: the multiplexor's name and
    // ranges of each signal it names, with the line for errors.
    struct MuxSetting {
        SignalRef Ref;
        std::string Multiplexor;
        std::vector<MuxRange> Ranges;
        std::uint32_t Line = 0;
    };
    std::vector<MuxSetting> muxSettings_;
    // SIG_VALTYPE_ lines, checked against the signals' lengths at the end.
    std::vector<std::pair<SignalRef, std::uint32_t>> floatLines_;
    // The first J1939 message of each identifier without its priority.
    std::unordered_map<std::uint32_t, std::uint32_t> j1939Twins_;
};

}  // namespace varnock::cli::dbc::detail
