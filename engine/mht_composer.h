#pragma once
// The MIME HTML file that carries an HTML body together with the message's
// attachments, so the preview shows inline images and lists the files; and
// the reading of a MIME file's attachment names. Both go through GMime.

#include <memory>
#include <string>
#include <vector>

#include "engine/message_parts.h"
#include "ese/progress.h"
#include "platform/file_time.h"

typedef struct _GMimeMessage GMimeMessage;

// Composes "<folder><guid>.mht": a multipart/mixed root holding one
// multipart part, whose first child is the HTML body (quoted-printable) and
// whose further children are the attachments (base64, with content id and
// file name), in list order. An attachment without a written file (its
// path empty, missing or unreadable) is left out, and so is one that does
// not fit in the room the file has for attachments (24 MiB: the preview
// loads files of limited size), where those the HTML refers to by content
// id or name take the room first; each part takes the MIME
// type and content ids of its own entry. When date, the message's stored
// time, is a date after 1900, a stub "<folder><guid>.eml" holding it as a
// Date header (local time with its offset) is written and loaded as the
// message the parts go into; otherwise the file has no Date header.
// Returns the composed file's path, or htmlPath when the composition fails
// (the preview then shows the body alone). folder ends with '/'. The
// callback, asked for every attachment and every piece written, ends the
// composition when it says to stop: the file is then not written and
// htmlPath comes back.
std::string BuildMhtFile(const std::string& folder, const std::string& htmlPath,
                         const AttachmentList& attachments, platform::FileTime date,
                         const std::string& to, const std::string& from, const std::string& subject,
                         ProgressFn progress = nullptr, void* progressContext = nullptr);

// Releases a GMime object.
struct GMimeObjectUnref {
    void operator()(void* object) const;
};
using MimeMessagePtr = std::unique_ptr<GMimeMessage, GMimeObjectUnref>;

// The MIME message parsed from a file; null when the file cannot be read or
// holds no message.
MimeMessagePtr LoadEmlMessage(const std::string& path);

// Appends the file names of the MIME file's attachments (every part that
// names a file, attached messages included, in the order they appear) to
// names; parts without a name are skipped. A file that cannot be read adds
// nothing.
void ListEmlAttachments(const std::string& path, std::vector<std::string>& names);

// The text after the last '/', or the whole text when it has none.
std::string FileNameOfPath(const std::string& path);

// A content id as one header value: control characters (CR and LF among
// them) and the angle brackets that the header adds itself are removed, so
// that an id taken from a damaged or hostile database can never add a
// header of its own.
std::string CleanContentId(const std::string& id);
