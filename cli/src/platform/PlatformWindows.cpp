// The Windows half of Platform.h, on the C library's low-level I/O (io.h):
// names and arguments in UTF-16 at the system's edge and UTF-8 inside,
// descriptors in binary mode, consoles told apart from files, pipes and NUL.

#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace varnock::cli::platform {

namespace {

// The most one read or write is asked for (their counts have 32 bits).
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

unsigned Chunk(std::size_t size) noexcept {
    return static_cast<unsigned>(size < kMaxChunk ? size : kMaxChunk);
}

HANDLE HandleOf(int fd) noexcept { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

std::string Utf8(const wchar_t* wide) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));  // without the terminating NUL
    return text;
}

// False when `utf8` is no UTF-8.
bool Utf16(const std::string& utf8, std::wstring& wide) {
    wide.clear();
    if (utf8.empty()) return true;
    if (utf8.size() > INT_MAX) return false;
    const int length = static_cast<int>(utf8.size());
    const int size =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (size <= 0) return false;
    wide.assign(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), size);
    return true;
}

// The console as the program found it, put back when it ends.
struct SavedConsole {
    UINT outputCodePage = 0;  // 0: not changed
    HANDLE handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    DWORD modes[2] = {0, 0};
};
SavedConsole saved;

void RestoreConsole() noexcept {
    for (int i = 0; i < 2; ++i) {
        if (saved.handles[i] != INVALID_HANDLE_VALUE)
            ::SetConsoleMode(saved.handles[i], saved.modes[i]);
        saved.handles[i] = INVALID_HANDLE_VALUE;
    }
    if (saved.outputCodePage != 0) ::SetConsoleOutputCP(saved.outputCodePage);
    saved.outputCodePage = 0;
}

// Ctrl+C and the console's closing end the program as they would; the
// console is put back first.
BOOL WINAPI OnConsoleEvent(DWORD) {
    RestoreConsole();
    return FALSE;
}

}  // namespace

int OpenForReading(const std::string& name) noexcept {
    try {
        std::wstring wide;
        if (!Utf16(name, wide)) {
            errno = EILSEQ;
            return -1;
        }
        int fd = -1;
        const errno_t error = ::_wsopen_s(
            &fd, wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT | _O_SEQUENTIAL, _SH_DENYNO, 0);
        if (error == 0) return fd;
        errno = error;
        // Windows refuses to open a directory as a file with "access denied".
        if (error == EACCES) {
            const DWORD attributes = ::GetFileAttributesW(wide.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                errno = EISDIR;
        }
        return -1;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

void Close(int fd) noexcept { ::_close(fd); }

namespace {

// Opens the file named `name` (UTF-8) for writing, binary and not inherited,
// with `flags` besides: its descriptor, or -1 with errno set.
int OpenForWriting(const std::string& name, int flags, int mode) noexcept {
    try {
        std::wstring wide;
        if (!Utf16(name, wide)) {
            errno = EILSEQ;
            return -1;
        }
        int fd = -1;
        const errno_t error = ::_wsopen_s(
            &fd, wide.c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | flags, _SH_DENYNO, mode);
        if (error == 0) return fd;
        errno = error;
        return -1;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

}  // namespace

int CreateNew(const std::string& name) noexcept {
    return OpenForWriting(name, _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
}

bool Replace(const std::string& from, const std::string& to) noexcept {
    try {
        std::wstring wideFrom, wideTo;
        if (!Utf16(from, wideFrom) || !Utf16(to, wideTo)) {
            errno = EILSEQ;
            return false;
        }
        if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
            return true;
        errno = ::GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return false;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

void Remove(const std::string& name) noexcept {
    try {
        std::wstring wide;
        if (Utf16(name, wide)) ::_wunlink(wide.c_str());
    } catch (...) {
    }
}

int OpenOtherForWriting(const std::string& name) noexcept {
    // Opened as it is, nothing created: then a regular file is let be.
    const int fd = OpenForWriting(name, 0, 0);
    if (fd < 0) return -1;
    const FileStatus status = Status(fd);
    if (!status.known || status.regular) {
        ::_close(fd);
        errno = EEXIST;
        return -1;
    }
    return fd;
}

std::ptrdiff_t Read(int fd, char* into, std::size_t size) noexcept {
    return ::_read(fd, into, Chunk(size));
}

// Straight to WriteFile: the C library's _write takes a pipe's short write
// for a failure (under Wine, whose pipes take 64 KiB at a time).
std::ptrdiff_t Write(int fd, const char* data, std::size_t size) noexcept {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    DWORD written = 0;
    if (::WriteFile(handle, data, Chunk(size), &written, nullptr) != 0) {
        if (written > 0 || size == 0) return static_cast<std::ptrdiff_t>(written);
        errno = ENOSPC;  // nothing written and no error: a full device, as the C library says
        return -1;
    }
    switch (::GetLastError()) {
        // A pipe whose reader has gone away: "broken" or "being closed"
        // (Windows), "not connected" (Wine, for a POSIX pipe).
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED: errno = EPIPE; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED: errno = EBADF; break;
        default: errno = EIO; break;
    }
    return -1;
}

std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset) noexcept {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (::ReadFile(handle, into, Chunk(size), &got, &at) != 0)
        return static_cast<std::ptrdiff_t>(got);
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
}

int OpenTemporary() noexcept {
    wchar_t dir[MAX_PATH + 1];
    const DWORD size = ::GetTempPathW(MAX_PATH + 1, dir);
    wchar_t name[MAX_PATH];
    if (size == 0 || size > MAX_PATH || ::GetTempFileNameW(dir, L"vnk", 0, name) == 0) {
        errno = ENOENT;
        return -1;
    }
    // GetTempFileNameW made the file; _O_TEMPORARY removes it when it is closed.
    int fd = -1;
    const errno_t error =
        ::_wsopen_s(&fd, name, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_TRUNC,
                    _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error == 0) return fd;
    ::DeleteFileW(name);
    errno = error;
    return -1;
}

FileStatus Status(int fd) noexcept {
    struct _stat64 status {};
    if (::_fstat64(fd, &status) != 0) return {};
    const bool regular = (status.st_mode & _S_IFMT) == _S_IFREG;
    return {true, regular, regular ? static_cast<std::uint64_t>(status.st_size) : 0};
}

void AdviseSequential(int) noexcept {}

bool IsTerminal(int fd) noexcept {
    DWORD mode = 0;
    const HANDLE handle = HandleOf(fd);
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0 &&
           (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

long LocalOffsetAt(std::time_t t) noexcept {
    const __time64_t at = t;
    std::tm fields{};
    if (::_localtime64_s(&fields, &at) != 0) return 0;
    // The local wall-clock time read as UTC, less the instant.
    const __time64_t wall = ::_mkgmtime64(&fields);
    if (wall == -1) return 0;
    return static_cast<long>(wall - at);
}

ProgramStart::ProgramStart(int argc, char** argv) : argc_(argc), argv_(argv) {
    for (int fd = 0; fd <= 2; ++fd) ::_setmode(fd, _O_BINARY);

    // The command line as the system holds it, in UTF-16: the C library's
    // argv has it in the ANSI code page, which cannot hold every name.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide != nullptr) {
        arguments_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) arguments_.push_back(Utf8(wide[i]));
        ::LocalFree(wide);
        for (std::string& argument : arguments_) pointers_.push_back(argument.data());
        pointers_.push_back(nullptr);
        argc_ = count;
        argv_ = pointers_.data();
    }

    // Standard output and error on a console: UTF-8, and the terminal
    // sequences of the progress line.
    bool console = false;
    for (int i = 0; i < 2; ++i) {
        const HANDLE handle = HandleOf(i + 1);
        DWORD mode = 0;
        if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0) continue;
        console = true;
        if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0 &&
            ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            saved.handles[i] = handle;
            saved.modes[i] = mode;
        }
    }
    if (console) {
        const UINT codePage = ::GetConsoleOutputCP();
        if (codePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8) != 0)
            saved.outputCodePage = codePage;
        ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    }
}

ProgramStart::~ProgramStart() { RestoreConsole(); }

}  // namespace varnock::cli::platform
