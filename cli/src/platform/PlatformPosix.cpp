// The POSIX half of Platform.h: the system calls as they are.

#include "platform/Platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace varnock::cli::platform {

int OpenForReading(const std::string& name) noexcept {
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
}

void Close(int fd) noexcept { ::close(fd); }

int CreateNew(const std::string& name) noexcept {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool Replace(const std::string& from, const std::string& to) noexcept {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& name) noexcept { ::unlink(name.c_str()); }

int OpenOtherForWriting(const std::string& name) noexcept {
    struct stat status {};
    if (::stat(name.c_str(), &status) != 0) return -1;
    if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    return ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
}

std::ptrdiff_t Read(int fd, char* into, std::size_t size) noexcept {
    return ::read(fd, into, size);
}

std::ptrdiff_t Write(int fd, const char* data, std::size_t size) noexcept {
    return ::write(fd, data, size);
}

std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset) noexcept {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        errno = EINVAL;
        return -1;
    }
    return ::pread(fd, into, size, static_cast<off_t>(offset));
}

int OpenTemporary() noexcept {
    try {
        const char* dir = std::getenv("TMPDIR");
        std::string name =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/varnock-cli-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        // Its name goes at once: the file lasts as long as the descriptor.
        if (fd >= 0) ::unlink(name.c_str());
        return fd;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

FileStatus Status(int fd) noexcept {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {};
    const bool regular = S_ISREG(status.st_mode);
    return {true, regular, regular ? static_cast<std::uint64_t>(status.st_size) : 0};
}

void AdviseSequential(int fd) noexcept { ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); }

bool IsTerminal(int fd) noexcept { return ::isatty(fd) == 1; }

long LocalOffsetAt(std::time_t t) noexcept {
    std::tm fields{};
    if (::localtime_r(&t, &fields) == nullptr) return 0;
    return fields.tm_gmtoff;
}

ProgramStart::ProgramStart(int argc, char** argv) : argc_(argc), argv_(argv) {
    std::signal(SIGPIPE, SIG_IGN);
}

ProgramStart::~ProgramStart() = default;

}  // namespace varnock::cli::platform
