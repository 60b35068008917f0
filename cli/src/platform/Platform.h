#pragma once

// What differs between Windows and the POSIX systems, for the few places
// that touch the operating system: files opened by their UTF-8 names, reads
// and writes of file descriptors, temporary files, terminals, the local time zone, and the
// program's start (its arguments in UTF-8, binary standard streams, a console
// that shows UTF-8). PlatformPosix.cpp and PlatformWindows.cpp hold the two
// halves; everything else is the same on both.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace varnock::cli::platform {

// Opens the file named `name` (UTF-8 on every system) for reading, in binary,
// not inherited by child processes: its descriptor, or -1 with errno set. A
// directory is refused with EISDIR on Windows as well.
int OpenForReading(const std::string& name) noexcept;
void Close(int fd) noexcept;

// Creates the file `name` for writing, in binary, not inherited; fails with
// EEXIST when it exists. Its descriptor, or -1 with errno set.
int CreateNew(const std::string& name) noexcept;
// Renames `from` to `to`, replacing a file of that name; false with errno set.
bool Replace(const std::string& from, const std::string& to) noexcept;
void Remove(const std::string& name) noexcept;
// Opens `name` for writing when it names something that is no regular file
// and no directory (a device such as /dev/null or NUL, a named pipe), which
// a file renamed over it would replace: its descriptor. -1 when nothing has
// that name, it is a regular file or a directory, or it cannot be opened,
// with errno set.
int OpenOtherForWriting(const std::string& name) noexcept;

// As read(2) and write(2): the count, 0 at the end of the input, or -1 with
// errno set. A write to a pipe whose reader has gone away fails with EPIPE on
// Windows as well. A count may be smaller than `size`.
std::ptrdiff_t Read(int fd, char* into, std::size_t size) noexcept;
std::ptrdiff_t Write(int fd, const char* data, std::size_t size) noexcept;

// As pread(2): up to `size` bytes of the regular file `fd` from `offset` on,
// the file's position left as it is or moved; the count, 0 at the end, or -1
// with errno set.
std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::uint64_t offset) noexcept;

// A new empty file to write and read back, in the system's folder for
// temporary files (TMPDIR, or /tmp; Windows' temporary folder), that no name
// leads to once it is closed: it is removed when its descriptor is closed or
// the program ends. The descriptor, or -1 with errno set.
int OpenTemporary() noexcept;

struct FileStatus {
    bool known = false;      // false when the system could not say
    bool regular = false;    // a regular file: no pipe, terminal or device
    std::uint64_t size = 0;  // a regular file's size, above 4 GiB too
};
FileStatus Status(int fd) noexcept;

// Tells the system that the regular file `fd` is read from start to end
// (Windows is told when the file is opened).
void AdviseSequential(int fd) noexcept;

// A terminal that shows the progress line (a carriage return and "ESC [K"
// rewrite it): on Windows a console with its terminal sequences switched on,
// never the NUL device, a file or a pipe.
bool IsTerminal(int fd) noexcept;

// The local time zone's offset east of UTC at the instant `t`, in seconds,
// from TZ or the system's zone; 0 when the C library cannot say.
long LocalOffsetAt(std::time_t t) noexcept;

// What the program does first, and undoes when it ends: ignores SIGPIPE (a
// closed pipe shows as EPIPE), and on Windows reads the command line as
// UTF-16 and hands it on in UTF-8, makes the standard streams binary, and
// sets the console to UTF-8 and to terminal sequences, as it was again at the
// end (also after Ctrl+C).
class ProgramStart {
public:
    ProgramStart(int argc, char** argv);
    ~ProgramStart();
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    // The arguments in UTF-8, argv[argc] a null pointer.
    int Argc() const noexcept { return argc_; }
    char** Argv() noexcept { return argv_; }

private:
    int argc_;
    char** argv_;
    std::vector<std::string> arguments_;  // the UTF-8 copies on Windows
    std::vector<char*> pointers_;
};

}  // namespace varnock::cli::platform
