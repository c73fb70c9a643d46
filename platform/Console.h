#pragma once
// What a command-line program needs of the system around it: its arguments,
// its standard streams, the terminal, and the user's request to stop.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments as UTF-8 on Windows (whatever the code page), as the
// bytes given on POSIX.
std::vector<std::string> Arguments(int argc, char** argv);

// Standard input and output carry bytes as they are: Windows would otherwise
// turn each "\n" into "\r\n" itself and stop a list at a Ctrl-Z. On a console,
// output is shown as UTF-8.
void PrepareStandardStreams();

// Writes `text` to `stream`, standard output or standard error. On a Windows
// console it goes in one call as UTF-16, so that every name shows whatever the
// code page (the C runtime hands a console one byte at a time, which garbles
// all but ASCII and is slow); anywhere else as the bytes it is. A failure shows
// on the stream, as after fwrite.
void WriteText(std::FILE* stream, std::string_view text);

// How this system's text tools end a line.
const char* LineEnd();

// True when `stream` is a terminal or console that a person reads.
bool IsTerminal(std::FILE* stream);
// The columns of the terminal behind `stream`, 80 when it cannot be told.
size_t TerminalColumns(std::FILE* stream);
// What takes a status line of `shown` bytes off the terminal, leaving the cursor
// at the start of the line.
std::string ClearStatusLine(size_t shown);

// Standard output written without stdio's buffer, so that the caller knows which
// bytes went, and a reader that stops reading cannot hold the program forever.
// A write of at most this many bytes that `WaitUntilWritable` allowed goes
// whole or not at all, and does not wait, when the reader is a pipe.
inline constexpr size_t UnbrokenWriteBytes = 4096;
// False for a plain file, which takes every write at once.
bool WritesMayWait(std::FILE* stream);
// Waits until `stream` takes a write of `UnbrokenWriteBytes`, or `timeoutMs` has
// passed, or a signal came (false for both).
bool WaitUntilWritable(std::FILE* stream, int timeoutMs);
// One write of up to `size` bytes: the bytes written, 0 when a signal came
// first, -1 on failure with `error` set.
long WriteSome(std::FILE* stream, const void* data, size_t size, int& error);

// Calls `stop` with the exit status the shell shows for it when the user asks the
// program to stop: Ctrl-C or SIGTERM on POSIX (128 + the signal), Ctrl-C or
// Ctrl-Break on Windows (130). It may run in a signal handler or another thread:
// it must do no more than store to lock-free atomics.
void OnStopRequest(void (*stop)(int exitStatus));

// A file of names to read, or standard input for "-"; errno-style codes, so that
// the messages read the same everywhere. -1 on failure with `error` set.
int OpenList(const std::string& name, int& error);
// False (with `error`) when the list is a folder or cannot be looked at;
// `regular` says whether it is a plain file, which never makes a reader wait.
bool LookAtList(int fd, bool& regular, int& error);
// Up to `count` bytes, fewer when that is all there is yet; 0 at the end, -1 on
// failure with `error` set.
long ReadList(int fd, void* buffer, size_t count, int& error);
void CloseList(int fd);

// Why nothing at all is at `path`, in the system's own words: it is not there,
// or its name is one that no entry can have (too long; on Windows, holding
// | < > " or a control character). Empty when something is there, or may be and
// only cannot be looked at.
std::string WhyNothingAt(const std::string& path);
// What the system says of a name that is not there.
std::string NoSuchFileText();

}  // namespace platform
