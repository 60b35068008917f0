#include "LogLine.h"

namespace varnock::cli {

void LogLineRecogniser::Reset() noexcept { *this = LogLineRecogniser{}; }

LogLine LogLineRecogniser::Recognise(std::string_view) noexcept { return {}; }

}  // namespace varnock::cli
