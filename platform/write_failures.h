#pragma once
// Files the program writes for itself (a message's body files, attachments,
// the composed MIME HTML file, the work lists) can fail to be written: a
// full disk, a quota, an input/output error. Such a failure must reach the
// user, never pass for an empty result, so every writer notes it here, and
// whoever shows the result asks what was noted while it ran.
//
// Failures are noted per thread: an extraction runs on one thread from its
// start to its end.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A file or folder that could not be written, and why.
struct WriteFailure {
    std::string folder;  // where it was to be written, without a trailing slash
    int error = 0;       // the errno
};

// Notes that the file at path could not be created or written (error is the
// errno, 0 for a short write without one).
void NoteFileWriteFailure(const std::string& path, int error);
// Notes that the folder could not be made or used.
void NoteFolderFailure(const std::string& folder, int error);

// How many failures this thread has noted so far; it only grows, so a writer
// tells whether its own writes failed by comparing it before and after.
uint64_t WriteFailureCount();

// The first failure noted on this thread while the scope lives. Scopes nest:
// a failure counts for every scope open on the thread.
class WriteFailureScope {
public:
    WriteFailureScope();
    ~WriteFailureScope();
    WriteFailureScope(const WriteFailureScope&) = delete;
    WriteFailureScope& operator=(const WriteFailureScope&) = delete;
    const std::optional<WriteFailure>& First() const { return m_first; }

private:
    friend void NoteFolderFailure(const std::string& folder, int error);
    WriteFailureScope* m_outer;
    std::optional<WriteFailure> m_first;
};

// Writes all size bytes to fd (at offset when it is not negative, else at
// the file's position), going on after interruptions; false, with the
// failure noted for path (an empty path: the one fd was opened under), when
// not all could be written.
bool WriteWholly(int fd, const void* data, size_t size, const std::string& path,
                 int64_t offset = -1);
// Closes fd; false, with the failure noted for path, when the close reports
// that written data was lost.
bool CloseWritten(int fd, const std::string& path);

// The text of an errno, as the system gives it.
std::string ErrorText(int error);

// For tests: from now on every WriteWholly on any thread fails with error,
// or with kShortWrite as a write that takes nothing without a reason (0
// ends that).
inline constexpr int kShortWrite = -1;
void FailWritesForTests(int error);

}  // namespace platform
