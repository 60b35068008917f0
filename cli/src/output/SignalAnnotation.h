#pragma once

// A frame's or a message's signals as DBC files define them, written for
// the subcommands that show them beside what they already write: `log --dbc`
// after a frame's annotation, `messages --dbc` in a message's `decoded`.
//
//   text   ` ; EEC1 EngineTorqueMode=0 "Low idle governor/no request" EngineSpeed=1200 rpm`
//          (a value in a J1939 reserved range as `=not available`, `=error`,
//          `=reserved`; a text signal's text in quotes)
//   JSON   `"message":"EEC1","signals":{"EngineSpeed":{"value":1200,"unit":"rpm","status":"ok"}}`
//          (value null unless the status is "ok"; unit null for none)
// Each signal by the name of its own in its message (dbc::Message::NameOf),
// so that no key comes twice.

#include <cstdint>
#include <span>
#include <string_view>

#include "dbc/DbcCatalog.h"
#include "dbc/SignalDecoder.h"
#include "logs/LogLine.h"
#include "text/OutputBuffer.h"

namespace varnock::cli {

class SignalAnnotator {
public:
    // The catalog is sealed and outlives the annotator.
    explicit SignalAnnotator(const dbc::Catalog& catalog) : catalog_(catalog) {}

    // The message a data frame is, or null (remote and error frames, bare
    // identifiers and frames no DBC defines).
    const dbc::Message* Match(const CanFrame& frame) const;

    const dbc::Catalog& Catalog() const noexcept { return catalog_; }

    // Appends the text annotation of the frame's signals, if the DBC files
    // know the frame.
    void AppendText(OutputBuffer& out, const CanFrame& frame);
    // The same of `message` decoded from `data`.
    void AppendText(OutputBuffer& out, const dbc::Message& message,
                    std::span<const std::uint8_t> data);

    // Appends the JSON members "message" and "signals" (without braces) of
    // `message` decoded from `data`.
    void AppendJson(OutputBuffer& out, const dbc::Message& message,
                    std::span<const std::uint8_t> data);

private:
    const dbc::Catalog& catalog_;
    dbc::SignalDecoder decoder_;
};

}  // namespace varnock::cli
