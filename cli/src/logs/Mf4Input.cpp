// An MF4 input's start (LineReader) and its skipped channel groups told with
// --strict (InputRunner): the MF4 parts of Input.h and Inputs.h.

#include <fmt/format.h>

#include "logs/Inputs.h"
#include "logs/Mf4.h"
#include "platform/Platform.h"
#include "text/Escape.h"
#include "text/Messages.h"

namespace varnock::cli {

void LineReader::StartMf4(std::string_view first) {
    if (!mf4Reader_) mf4Reader_ = std::make_unique<Mf4Reader>();
    mf4_ = true;
    const platform::FileStatus status = fd_ >= 0 ? platform::Status(fd_) : platform::FileStatus{};
    if (status.regular) {
        mf4Reader_->StartFile(fd_, status.size);
        return;
    }
    // A pipe is read to its end into a temporary file; a failed read is the
    // input's error (Error()).
    mf4Reader_->StartCopy(first,
                          [this](char* into, std::size_t size) { return ReadRaw(into, size); });
}

bool InputRunner::ReportSkipped(std::string_view name, Mf4Reader& mf4) {
    if (!settings_.Strict) return true;
    bool any = false;
    for (const Mf4Skipped& s : mf4.Skipped()) {
        if (s.records == 0) continue;
        any = true;
        const std::string group =
            s.name.empty() ? std::string() : fmt::format("{} ", Printable(s.name));
        Complain(
            fmt::format("{}: data group {}, channel group {}(record id {}): {} record{} "
                        "skipped: {}",
                        Printable(name), s.dataGroup, group, s.recordId, s.records,
                        s.records == 1 ? "" : "s", Printable(s.why)));
    }
    if (mf4.SkippedElse() > 0) {
        any = true;
        Complain(fmt::format("{}: {} more channel groups of other records skipped", Printable(name),
                             mf4.SkippedElse()));
    }
    return !any;
}

}  // namespace varnock::cli
