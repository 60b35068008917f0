#pragma once

// The page's data is one JSON object written straight into an output
// buffer: these are its pieces. Numbers are written as std::to_chars writes
// them (the shortest text that reads back as the same double), so the page's
// bytes are the same on every system.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "text/Escape.h"
#include "text/Format.h"
#include "text/OutputBuffer.h"

namespace varnock::cli::report {

class Json {
public:
    explicit Json(OutputBuffer& out) : out_(out) {}

    OutputBuffer& Out() noexcept { return out_; }

    // `"name":` after a comma where one is due.
    Json& Key(std::string_view name) {
        Comma();
        out_.Put('"');
        out_.Append(name);
        out_.Append("\":");
        pending_ = false;
        return *this;
    }
    Json& Open(char bracket) {
        Comma();
        out_.Put(bracket);
        pending_ = false;
        return *this;
    }
    Json& Close(char bracket) {
        out_.Put(bracket);
        pending_ = true;
        return *this;
    }
    Json& String(std::string_view text) {
        Comma();
        AppendJsonString(out_, text);
        pending_ = true;
        return *this;
    }
    // null for an empty text.
    Json& StringOrNull(std::string_view text) { return text.empty() ? Null() : String(text); }
    Json& Null() { return Raw("null"); }
    Json& Bool(bool value) { return Raw(value ? "true" : "false"); }
    Json& Number(std::uint64_t value) {
        Comma();
        out_.Commit(PutDecimal(out_.Reserve(kMaxDecimalText), value));
        pending_ = true;
        return *this;
    }
    Json& Number(std::int64_t value) {
        Comma();
        char* p = out_.Reserve(kMaxDecimalText + 1);
        out_.Commit(std::to_chars(p, p + kMaxDecimalText + 1, value).ptr);
        pending_ = true;
        return *this;
    }
    // null for a number that is none or infinite.
    Json& Number(double value) {
        if (!std::isfinite(value)) return Null();
        Comma();
        if (value == 0) value = 0;  // no "-0"
        char* p = out_.Reserve(32);
        out_.Commit(std::to_chars(p, p + 32, value).ptr);
        pending_ = true;
        return *this;
    }
    // A number with `decimals` digits after the point (a share, a rate).
    Json& Fixed(double value, int decimals) {
        if (!std::isfinite(value)) return Null();
        Comma();
        char* p = out_.Reserve(340);
        out_.Commit(std::to_chars(p, p + 340, value, std::chars_format::fixed, decimals).ptr);
        pending_ = true;
        return *this;
    }
    // Text that is JSON already (a row a writer made, a number's text).
    Json& Raw(std::string_view json) {
        Comma();
        out_.Append(json);
        pending_ = true;
        return *this;
    }

private:
    void Comma() {
        if (pending_) out_.Put(',');
    }

    OutputBuffer& out_;
    bool pending_ = false;  // a value was written: the next one needs a comma
};

}  // namespace varnock::cli::report
