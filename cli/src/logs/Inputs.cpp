#include "logs/Inputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/Platform.h"
#include "text/Escape.h"
#include "text/Messages.h"

namespace varnock::cli {

InputRunner::InputRunner(OutputBuffer& out, const InputSettings& settings)
    : out_(out), settings_(settings), reader_(settings.LineCapacity) {}

std::span<const std::string> InputRunner::Inputs(std::span<const std::string> names) noexcept {
    static const std::string kStandardInput = "-";
    return names.empty() ? std::span<const std::string>(&kStandardInput, 1) : names;
}

int InputRunner::Open(const std::string& name) {
    if (name == "-") return STDIN_FILENO;
    int fd;
    do {
        fd = platform::OpenForReading(name);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) Complain(fmt::format("{}: {}", Printable(name), std::strerror(errno)));
    return fd;
}

void InputRunner::StartInput(int fd, std::string_view name) {
    const platform::FileStatus status = platform::Status(fd);
    const bool regular = status.regular;
    live_ = !regular;
    regularSize_ = regular ? status.size : 0;
    progressSize_ = 0;
    progressPercent_ = -1;
    if (regular) {
        platform::AdviseSequential(fd);
        const std::uint64_t size = status.size;
        if (settings_.Progress && size > kProgressThreshold &&
            platform::IsTerminal(STDERR_FILENO)) {
            progressSize_ = size;
            progressName_ = Printable(name);
        }
    }
    reader_.Start(fd, this);
    recogniser_.Reset();
    lastNumber_ = 0;
}

bool InputRunner::FinishInput(int fd, std::string_view name) {
    if (progressPercent_ >= 0) ClearProgress();
    progressSize_ = 0;
    const int error = reader_.Error();
    if (fd != STDIN_FILENO) platform::Close(fd);
    if (error != 0) {
        Complain(fmt::format("{}: {}", Printable(name), std::strerror(error)));
        return false;
    }
    if (!reader_.Problem().empty()) {
        std::string message = fmt::format("{}: {}", Printable(name), reader_.Problem());
        if (reader_.InflateProblem()) {
            // What came out of gzip data up to the damage is checked by
            // nothing: the user is told where the output stops.
            const std::string_view what = reader_.Blf() != nullptr ? "object" : "line";
            message += lastNumber_ == 0 ? fmt::format(", found before the first {}", what)
                                        : fmt::format(", found after {} {}", what, lastNumber_);
        }
        Complain(message);
        return false;
    }
    return true;
}

void InputRunner::ReportLine(std::string_view name, std::uint64_t number, std::string_view reason) {
    if (reason.empty()) reason = "not a CAN frame or a known log line";
    Complain(fmt::format("{}:{}: {}", Printable(name), number, Printable(reason)));
}

void InputRunner::ReportOverlong(std::string_view name, std::uint64_t number) {
    Complain(fmt::format("{}:{}: line longer than {} bytes, not read as a frame", Printable(name),
                         number, reader_.Capacity() - 1));
}

bool InputRunner::ReportSkipped(std::string_view name, const BlfReader& blf) {
    if (!settings_.Strict) return true;
    for (const BlfSkipped& s : blf.Skipped()) {
        const std::string_view typeName = blf::TypeName(s.type);
        const std::string type = typeName.empty() ? fmt::format("type {}", s.type)
                                                  : fmt::format("type {} ({})", s.type, typeName);
        std::string_view why = "not a CAN frame";
        if (s.why == BlfSkipped::Why::OutsideContainer) why = "outside the log containers";
        if (s.why == BlfSkipped::Why::UnknownHeader) why = "an object header of a version unknown";
        Complain(fmt::format("{}: object {}: {} object{} of {} skipped: {}", Printable(name),
                             s.first, s.count, s.count == 1 ? "" : "s", type, why));
    }
    if (blf.SkippedElse() > 0) {
        Complain(fmt::format("{}: {} more objects of other types skipped", Printable(name),
                             blf.SkippedElse()));
    }
    return blf.Skipped().empty();
}

void InputRunner::ReportDamage(std::string_view name, std::string_view damage) {
    Complain(fmt::format("{}: {}", Printable(name), damage));
}

void InputRunner::BeforeRead() {
    if (live_) out_.Flush();
}

void InputRunner::AfterRead(std::uint64_t bytesSoFar) {
    if (progressSize_ == 0) return;
    const auto percent =
        static_cast<int>(std::min<std::uint64_t>(bytesSoFar, progressSize_) * 100 / progressSize_);
    if (percent == progressPercent_) return;
    progressPercent_ = percent;
    ShowProgress(fmt::format("{}: {}: {}%", kProgramName, progressName_, percent));
}

}  // namespace varnock::cli
