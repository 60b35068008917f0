#include "logs/LogLine.h"

#include "logs/CandumpFast.h"
#include "logs/FormatReaders.h"
#include "logs/WordScan.h"

namespace varnock::cli {

using namespace scan;

namespace {

// The order in which a line is tried, from its first characters on.
void Words(LineScan& s, const char* p) noexcept;

void Run(LineScan& s) noexcept {
    const char* const end = s.end;
    const char* p = s.begin;
    while (p != end && IsBlank(*p)) ++p;
    if (p == end) return;  // Empty
    switch (*p) {
        case '(': return candump::Timestamped(s, p);
        case '#': s.out.kind = LineKind::Comment; return;
        case ';':
            if (!trc::HeaderLine(s, Span(p, end))) s.out.kind = LineKind::Comment;
            return;
        case '<': return candump::Body(s, Cursor{p, end});
        case '/':
            if (end - p >= 2 && p[1] == '/') {
                Cursor c{p + 2, end};
                if (c.Next() == "version") return s.Header(LogFormat::VectorAsc);
                s.out.kind = LineKind::Comment;
                return;
            }
            return s.NotAFrame();
        default: break;
    }
    if (IsHex(*p) || IsUpper(*p) || (*p >= 'a' && *p <= 'z')) return Words(s, p);
    s.NotAFrame();
}

// A line that starts with a letter or a digit.
void Words(LineScan& s, const char* p) noexcept {
    const char* const end = s.end;
    std::uint32_t value = 0;
    const char* const h = ReadHexRun(p, end, value);
    if (h != end && *h == '#') return candump::LogFrame(s, p, h, value);  // no interface

    Cursor c{p, end};
    const std::string_view first = c.Token();
    Cursor second = c;
    second.SkipBlanks();
    const bool alone = second.AtEnd();
    if (IsDigit(*p)) {
        if (alone) return bare::Identifier(s, first);
        if (trc::IsVersion1Number(first)) return trc::Version1(s, Cursor{p, end});
        if (AllDigits(first)) {
            const std::string_view columns = trc::Version2Columns(s, second);
            if (!columns.empty()) return trc::Version2(s, Cursor{p, end}, columns);
        } else {
            double seconds = 0;
            std::size_t digits = 0;
            if (ParseNumber(first, seconds, digits)) {
                const std::string_view columns = trc::OffsetFirstColumns(s);
                if (!columns.empty()) return trc::Version2(s, Cursor{p, end}, columns);
                s.out.frame.time = first;
                return asc::Event(s, second);
            }
        }
    } else if (asc::Keyword(s, first, second)) {
        return;
    } else if (first == "interface" && Cursor(second).Next() == "=") {
        // The old candump's first line: `interface = can0, family = 29, type = 3, proto = 1`.
        return s.Header(LogFormat::CandumpOld);
    } else if (candump::IsErrorDetail(first)) {
        return s.Header(LogFormat::CandumpScreen);
    } else if (alone) {
        return bare::Identifier(s, first);
    }
    candump::Body(s, Cursor{p, end});
}

}  // namespace

namespace {

[[gnu::noinline]] double OtherSeconds(const CanFrame& frame) noexcept {
    const std::string_view time = frame.time;
    double value = 0;
    std::size_t integerDigits = 0;
    switch (frame.timeUnit) {
        case TimeUnit::Seconds:
            if (!QuickNumber(time, value)) ParseNumber(time, value, integerDigits);
            break;
        case TimeUnit::Milliseconds:
            if (ParseNumber(time, value, integerDigits)) value /= 1000;
            break;
        case TimeUnit::Date: ParseDate(time, value); break;
    }
    return value;
}

}  // namespace

double CanFrame::ReadSeconds() const noexcept {
    if (timeUnit == TimeUnit::Seconds && time.size() == kLogStampSize &&
        LogStampMisfit(time.data()) == 0)
        return LogStampValue(time.data());
    return OtherSeconds(*this);
}

void LogLineRecogniser::Reset() noexcept { *this = LogLineRecogniser{}; }

LogLine LogLineRecogniser::Recognise(std::string_view line) noexcept {
    LogLine out;
    out.frame.data = {};
    const char* const e = line.data() + line.size();
    // Nearly every line of a long log is candump's common line: read at fixed
    // places first, before the order of tries below.
    if (candump::CommonLogLine(line.data(), e, out)) return out;
    LineScan scan{facts_, line.data(), e, out, ReasonText(reason_)};
    Run(scan);
    if (out.kind == LineKind::Other) {
        // A line that varnock-cli annotated, ` ; ` and its decoding after the
        // line as it was, is read as that line. (Assigned to `out`, the one
        // object every path returns: returning another would cost every line
        // a copy of its answer.)
        const std::size_t annotation = line.find(" ; ");
        if (annotation != std::string_view::npos) out = Recognise(line.substr(0, annotation));
    }
    return out;
}

}  // namespace varnock::cli
