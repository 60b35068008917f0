#include "text/OutputBuffer.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>

namespace varnock::cli {

OutputBuffer::OutputBuffer(int fd, std::size_t capacity)
    : fd_(fd),
      capacity_(std::max(capacity, kMinimumCapacity)),
      data_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

OutputBuffer::OutputBuffer(std::string& sink, std::size_t capacity)
    : sink_(&sink),
      capacity_(std::max(capacity, kMinimumCapacity)),
      data_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

OutputBuffer::OutputBuffer(OutputSink& sink, std::size_t capacity)
    : taker_(&sink),
      capacity_(std::max(capacity, kMinimumCapacity)),
      data_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void OutputBuffer::Drain() {
    const std::size_t size = used_;
    used_ = 0;
    Write(data_.get(), size);
}

void OutputBuffer::AppendLong(std::string_view text) {
    Drain();
    if (text.size() <= capacity_) {
        std::memcpy(data_.get(), text.data(), text.size());
        used_ = text.size();
    } else {
        Write(text.data(), text.size());
    }
}

void OutputBuffer::Write(const char* data, std::size_t size) {
    if (sink_ != nullptr) {
        sink_->append(data, size);
        return;
    }
    if (taker_ != nullptr) {
        taker_->Take({data, size});
        return;
    }
    while (size > 0) {
        const std::ptrdiff_t written = platform::Write(fd_, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE) throw OutputClosed{};
            throw OutputFailed{errno};
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

}  // namespace varnock::cli
