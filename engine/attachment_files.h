#pragma once
// Attachment names come from the database: damaged or hostile, they must
// never reach outside the work folder nor replace one another's files. These
// turn a name into one file-name component and create a file of its own for
// it; the original name is still what the preview shows.

#include <string>
#include <unordered_map>
#include <utility>

// The longest file-name component the file systems we write to accept.
constexpr size_t kMaxFileNameBytes = 255;

// The name an attachment without one is saved and listed under.
inline constexpr const char* kUnnamedAttachment = "attachment";

// One safe file-name component made of an attachment's name: "/" becomes
// "_", control characters (NUL among them) are dropped, the result is cut to
// at most maxBytes bytes on a UTF-8 character boundary keeping a short
// extension, and "." or ".." or nothing at all becomes kUnnamedAttachment.
std::string SafeFileName(const std::string& name, size_t maxBytes = kMaxFileNameBytes);

// Gives files in one folder (which ends with '/') names that nothing in the
// folder has yet. A name is taken atomically and only when free, so nothing
// already there (a file the extraction wrote, a link planted beside it) is
// followed or replaced: a component that is taken becomes "stem (1).ext",
// "stem (2).ext" and so on, each within the length limit. Numbers already
// tried for a component are remembered, so many attachments of one name
// cost one try each.
class CUniqueFileNamer {
public:
    explicit CUniqueFileNamer(std::string folder) : m_folder(std::move(folder)) {}

    // Moves the file at source (a path in the same folder) to a free name
    // made of the component and returns its new path; empty, leaving the
    // file where it was, when no name could be taken (no folder, a folder
    // that cannot be written, or too many names taken).
    std::string Place(const std::string& source, const std::string& component);

private:
    std::string m_folder;
    std::unordered_map<std::string, unsigned> m_nextNumber;
};
