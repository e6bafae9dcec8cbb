#include "engine/mht_composer.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/store_engine.h"
#include "platform/file_time.h"
#include "platform/mime_library.h"
#include "platform/write_failures.h"

namespace {

template <typename T>
using GPtr = std::unique_ptr<T, GMimeObjectUnref>;

// The attachment bytes packed into one composed file at most: base64 makes
// them a third larger, and the preview loads a MIME file of up to 64 MiB,
// so this leaves room for the HTML body.
constexpr int64_t kMaxPackedAttachmentBytes = int64_t{24} << 20;
// How much of the HTML body is searched for the attachments it names.
constexpr size_t kMaxHtmlSearched = size_t{64} << 20;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The text without control characters: what goes into a header value must
// stay on its line.
std::string WithoutControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!IsControl(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

// A stream over a regular file opened for reading; null when there is none.
// Opened without blocking so that a special file in its place cannot stall
// the preview.
GPtr<GMimeStream> OpenFileStream(const std::string& path) {
    if (path.empty()) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    return GPtr<GMimeStream>(g_mime_stream_fs_new(fd));
}

// The output stream of a composed file: its writes go to the file through
// the program's one writer, so a file that cannot be written is noted as
// every other work file is, and they fail once the callback asks to stop:
// the writing of a message, each piece of which is short, then ends early
// however large the message.
struct WorkFileStream {
    GMimeStream parent;
    int fd;
    char* path;
    gint64 written;
    ProgressFn progress;
    void* progressContext;
};
struct WorkFileStreamClass {
    GMimeStreamClass parentClass;
};

G_DEFINE_TYPE(WorkFileStream, work_file_stream, GMIME_TYPE_STREAM)

WorkFileStream* Self(GMimeStream* stream) { return reinterpret_cast<WorkFileStream*>(stream); }

ssize_t WorkFileWrite(GMimeStream* stream, const char* bytes, size_t length) {
    WorkFileStream* self = Self(stream);
    if (self->fd < 0 || StopRequested(self->progress, self->progressContext)) return -1;
    if (!platform::WriteWholly(self->fd, bytes, length, self->path)) return -1;
    self->written += static_cast<gint64>(length);
    return static_cast<ssize_t>(length);
}
int WorkFileFlush(GMimeStream*) { return 0; }
int WorkFileClose(GMimeStream* stream) {
    WorkFileStream* self = Self(stream);
    if (self->fd < 0) return 0;
    const bool closed = platform::CloseWritten(self->fd, self->path);
    self->fd = -1;
    return closed ? 0 : -1;
}
gint64 WorkFileTell(GMimeStream* stream) { return Self(stream)->written; }

void WorkFileFinalize(GObject* object) {
    WorkFileStream* self = reinterpret_cast<WorkFileStream*>(object);
    if (self->fd >= 0) ::close(self->fd);
    g_free(self->path);
    G_OBJECT_CLASS(work_file_stream_parent_class)->finalize(object);
}

void work_file_stream_class_init(WorkFileStreamClass* type) {
    G_OBJECT_CLASS(type)->finalize = WorkFileFinalize;
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(type);
    stream->write = WorkFileWrite;
    stream->flush = WorkFileFlush;
    stream->close = WorkFileClose;
    stream->tell = WorkFileTell;
}

void work_file_stream_init(WorkFileStream* stream) {
    stream->fd = -1;
    stream->path = nullptr;
    stream->written = 0;
    stream->progress = nullptr;
    stream->progressContext = nullptr;
}

// Takes fd over.
GPtr<GMimeStream> NewWorkFileStream(int fd, const std::string& path, ProgressFn progress,
                                    void* context) {
    auto* stream = static_cast<WorkFileStream*>(g_object_new(work_file_stream_get_type(), nullptr));
    g_mime_stream_construct(GMIME_STREAM(stream), 0, -1);
    stream->fd = fd;
    stream->path = g_strdup(path.c_str());
    stream->progress = progress;
    stream->progressContext = context;
    return GPtr<GMimeStream>(GMIME_STREAM(stream));
}

// A new file of ours; -1, with the failure noted, when the name is taken or
// the folder is not writable.
int CreateNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) platform::NoteFileWriteFailure(path, errno);
    return fd;
}

// The content is read from the stream when the file is written and encoded
// with the part's transfer encoding.
void SetContent(GMimePart* part, GMimeStream* stream) {
    GPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
}

// The attachment's MIME type as GMime reads it; a type it cannot read
// becomes application/octet-stream. A control character ends a token, as a
// line break would.
GPtr<GMimeContentType> ParseMimeType(const std::string& text) {
    std::string clean = text;
    for (char& c : clean)
        if (IsControl(static_cast<unsigned char>(c))) c = ' ';
    GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, clean.c_str()));
    if (!type) type.reset(g_mime_content_type_new("application", "octet-stream"));
    return type;
}

void AddAddresses(InternetAddressList* list, const std::string& text) {
    if (text.empty()) return;
    GPtr<InternetAddressList> parsed(internet_address_list_parse(nullptr, text.c_str()));
    if (parsed) internet_address_list_append(list, parsed.get());
}

// The message the parts go into: a stub holding the message's time as its
// Date header when it has one, else a new empty message. Null when the stub
// was written but cannot be read back.
MimeMessagePtr StartMessage(const std::string& stubPath, platform::FileTime date) {
    if (const std::string header = platform::FileTimeToMailDate(date); !header.empty()) {
        const int fd = CreateNewFile(stubPath);
        if (fd >= 0) {
            // The header block ends at the first empty line.
            const std::string stub = "Date: " + header + "\r\n\r\n";
            const bool written = platform::WriteWholly(fd, stub.data(), stub.size(), stubPath);
            if (platform::CloseWritten(fd, stubPath) && written) return LoadEmlMessage(stubPath);
            // A message without its date is the lesser loss: the file that
            // could not be written is said all the same.
        }
    }
    return MimeMessagePtr(g_mime_message_new(FALSE));
}

GPtr<GMimePart> MakeHtmlPart(GMimeStream* html) {
    GPtr<GMimePart> part(g_mime_part_new_with_type("text", "html"));
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    SetContent(part.get(), html);
    return part;
}

// The attachment's part; null when its file cannot be read.
GPtr<GMimePart> MakeAttachmentPart(const AttachmentEntry& entry) {
    GPtr<GMimeStream> data = OpenFileStream(entry.path);
    if (!data) return {};
    GPtr<GMimePart> part(g_mime_part_new());
    GMimeObject* object = GMIME_OBJECT(part.get());
    g_mime_object_set_content_type(object, ParseMimeType(entry.mimeType).get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    const std::string id =
        CleanContentId(entry.contentId.empty() ? entry.fallbackContentId : entry.contentId);
    if (!id.empty()) g_mime_object_set_content_id(object, id.c_str());
    // GMime quotes and encodes the name as a parameter needs it.
    GPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_new());
    g_mime_content_disposition_set_disposition(disposition.get(), GMIME_DISPOSITION_ATTACHMENT);
    g_mime_content_disposition_set_parameter(disposition.get(), "filename",
                                             FileNameOfPath(entry.path).c_str());
    g_mime_object_set_content_disposition(object, disposition.get());
    SetContent(part.get(), data.get());
    return part;
}

// Whether the HTML names the attachment: "cid:" and the content id its part
// gets, or its name or file name.
bool RefersTo(std::string_view html, const AttachmentEntry& entry) {
    const std::string id =
        CleanContentId(entry.contentId.empty() ? entry.fallbackContentId : entry.contentId);
    if (!id.empty() && html.find("cid:" + id) != std::string_view::npos) return true;
    for (const std::string& name : {entry.name, FileNameOfPath(entry.path)})
        if (!name.empty() && html.find(name) != std::string_view::npos) return true;
    return false;
}

// The first maxLength bytes of a regular file (all of a shorter one; none
// when it cannot be read), read a piece at a time; nothing when the callback,
// asked before each piece, says to stop: the start of a large body takes a
// while to read.
std::optional<std::string> ReadFileStart(const std::string& path, size_t maxLength,
                                         ProgressFn progress, void* progressContext) {
    constexpr size_t kPiece = size_t{256} << 10;
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes.reserve(std::min(static_cast<uint64_t>(st.st_size), uint64_t{maxLength}));
    while (S_ISREG(st.st_mode) && bytes.size() < maxLength) {
        if (StopRequested(progress, progressContext)) {
            ::close(fd);
            return std::nullopt;
        }
        const size_t done = bytes.size();
        bytes.resize(std::min(maxLength, done + kPiece));
        const ssize_t n =
            ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        bytes.resize(done + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n <= 0) break;
    }
    ::close(fd);
    return bytes;
}

// Which attachments go into the composed file. The preview loads a file of
// limited size only, so the attachments packed stay within a budget whatever
// they weigh: those the HTML refers to first, then the others while room is
// left, each in list order. The preview lists every attachment all the same.
std::vector<bool> AttachmentsToPack(const std::string& htmlPath, const AttachmentList& attachments,
                                    ProgressFn progress, void* progressContext) {
    const size_t count = attachments.entries.size();
    if (count == 0) return {};
    const std::optional<std::string> start =
        ReadFileStart(htmlPath, kMaxHtmlSearched, progress, progressContext);
    if (!start) return std::vector<bool>(count, false);
    const std::string_view html(*start);
    std::vector<bool> packed(count, false);
    std::vector<int64_t> sizes(count, -1);
    std::vector<bool> referenced(count, false);
    for (size_t i = 0; i < count; ++i) {
        // Each attachment is a search of the whole HTML.
        if (StopRequested(progress, progressContext)) return std::vector<bool>(count, false);
        const AttachmentEntry& entry = attachments.entries[i];
        struct stat st {};
        if (!entry.path.empty() && ::stat(entry.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            sizes[i] = st.st_size;
        referenced[i] = RefersTo(html, entry);
    }
    int64_t room = kMaxPackedAttachmentBytes;
    for (const bool wanted : {true, false})
        for (size_t i = 0; i < count; ++i)
            if (!packed[i] && referenced[i] == wanted && sizes[i] >= 0 && sizes[i] <= room) {
                packed[i] = true;
                room -= sizes[i];
            }
    return packed;
}

bool WriteMessage(GMimeMessage* message, const std::string& path, ProgressFn progress,
                  void* progressContext) {
    const int fd = CreateNewFile(path);
    if (fd < 0) return false;
    GPtr<GMimeStream> out = NewWorkFileStream(fd, path, progress, progressContext);
    const bool written =
        g_mime_object_write_to_stream(GMIME_OBJECT(message), nullptr, out.get()) >= 0 &&
        g_mime_stream_flush(out.get()) == 0;
    const bool closed = g_mime_stream_close(out.get()) == 0;
    if (written && closed) return true;
    ::unlink(path.c_str());
    return false;
}

// The file name a part gives: the disposition's file name, else the type's name.
std::string PartFileName(GMimeObject* object) {
    const char* name = GMIME_IS_PART(object)
                           ? g_mime_part_get_filename(GMIME_PART(object))
                           : g_mime_object_get_content_disposition_parameter(object, "filename");
    if (!name || !*name) name = g_mime_object_get_content_type_parameter(object, "name");
    return name ? name : "";
}

}  // namespace

void GMimeObjectUnref::operator()(void* object) const {
    if (object) g_object_unref(object);
}

std::string FileNameOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CleanContentId(const std::string& id) {
    std::string out;
    out.reserve(id.size());
    for (char c : id)
        if (!IsControl(static_cast<unsigned char>(c)) && c != '<' && c != '>') out.push_back(c);
    return out;
}

MimeMessagePtr LoadEmlMessage(const std::string& path) {
    platform::EnsureMimeLibrary();
    GPtr<GMimeStream> stream = OpenFileStream(path);
    if (!stream) return {};
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    return MimeMessagePtr(g_mime_parser_construct_message(parser.get(), nullptr));
}

void ListEmlAttachments(const std::string& path, std::vector<std::string>& names) {
    MimeMessagePtr message = LoadEmlMessage(path);
    if (!message) return;
    // Parts are visited in file order with a stack of our own: the nesting
    // of a damaged file is no measure of what the call stack can take.
    std::vector<GMimeObject*> pending{g_mime_message_get_mime_part(message.get())};
    while (!pending.empty()) {
        GMimeObject* object = pending.back();
        pending.pop_back();
        if (!object) continue;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
            continue;
        }
        std::string name = PartFileName(object);
        if (!name.empty()) names.push_back(std::move(name));
    }
}

std::string BuildMhtFile(const std::string& folder, const std::string& htmlPath,
                         const AttachmentList& attachments, platform::FileTime date,
                         const std::string& to, const std::string& from, const std::string& subject,
                         ProgressFn progress, void* progressContext) {
    platform::EnsureMimeLibrary();
    const std::string stem = folder + NewGuidString();
    GPtr<GMimeStream> html = OpenFileStream(htmlPath);
    if (!html) return htmlPath;
    MimeMessagePtr message = StartMessage(stem + ".eml", date);
    if (!message) return htmlPath;

    AddAddresses(g_mime_message_get_from(message.get()), from);
    AddAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), to);
    g_mime_message_set_subject(message.get(), WithoutControls(subject).c_str(), nullptr);

    GPtr<GMimeMultipart> root(g_mime_multipart_new_with_subtype("mixed"));
    GPtr<GMimeMultipart> body(g_mime_multipart_new());
    g_mime_multipart_add(root.get(), GMIME_OBJECT(body.get()));
    g_mime_multipart_add(body.get(), GMIME_OBJECT(MakeHtmlPart(html.get()).get()));
    const std::vector<bool> packed =
        AttachmentsToPack(htmlPath, attachments, progress, progressContext);
    for (size_t i = 0; i < attachments.entries.size(); ++i) {
        if (StopRequested(progress, progressContext)) return htmlPath;
        if (packed[i])
            if (GPtr<GMimePart> part = MakeAttachmentPart(attachments.entries[i]))
                g_mime_multipart_add(body.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(root.get()));

    const std::string result = stem + ".mht";
    return WriteMessage(message.get(), result, progress, progressContext) ? result : htmlPath;
}
