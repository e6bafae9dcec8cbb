#include "platform/mime_body.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/body_text.h"
#include "platform/charset.h"
#include "platform/mime_library.h"
#include "platform/text_codec.h"

namespace platform {
namespace {

// The MIME parser builds nested containers by calling itself, so the nesting
// it is handed must stay well below what a call stack holds. Real mail nests
// a handful of levels; this many container headers is far beyond any of it.
constexpr size_t kMaxContainerHeaders = 1000;
// Parts looked at and bytes kept for "cid:" parts.
constexpr size_t kMaxParts = 10000;
constexpr size_t kMaxContentBytes = 256u << 20;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// The parser reads its input from a stream, a few kilobytes at a time: this
// memory stream reads as ended once a stop is requested, and the parser
// then ends at once with what it has (dropped by the caller).
struct StoppableMemStream {
    GMimeStreamMem parent;
    const std::stop_token* stop;  // the caller's, for as long as the parse runs
};
struct StoppableMemStreamClass {
    GMimeStreamMemClass parent;
};
G_DEFINE_TYPE(StoppableMemStream, stoppable_mem_stream, GMIME_TYPE_STREAM_MEM)

ssize_t StoppableRead(GMimeStream* stream, char* buffer, size_t length) {
    const std::stop_token* stop = reinterpret_cast<StoppableMemStream*>(stream)->stop;
    if (stop && stop->stop_requested()) return 0;
    return GMIME_STREAM_CLASS(stoppable_mem_stream_parent_class)->read(stream, buffer, length);
}

void stoppable_mem_stream_class_init(StoppableMemStreamClass* type) {
    GMIME_STREAM_CLASS(type)->read = StoppableRead;
}

void stoppable_mem_stream_init(StoppableMemStream* stream) { stream->stop = nullptr; }

// A stream of a copy of the bytes, as g_mime_stream_mem_new_with_buffer makes.
GMimeStream* NewStoppableMemStream(std::string_view bytes, const std::stop_token& stop) {
    auto* stream =
        static_cast<StoppableMemStream*>(g_object_new(stoppable_mem_stream_get_type(), nullptr));
    GByteArray* copy = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
    // Copied in pieces: stopped, the stream holds what was copied, and the
    // parse that follows ends at once.
    for (size_t at = 0; at < bytes.size() && !stop.stop_requested(); at += kConversionPieceBytes)
        g_byte_array_append(copy, reinterpret_cast<const guint8*>(bytes.data() + at),
                            static_cast<guint>(std::min(kConversionPieceBytes, bytes.size() - at)));
    stream->parent.buffer = copy;
    stream->parent.owner = TRUE;
    stream->stop = &stop;
    g_mime_stream_construct(GMIME_STREAM(stream), 0, static_cast<gint64>(copy->len));
    return GMIME_STREAM(stream);
}

size_t CountContainerHeaders(std::string_view bytes, std::stop_token stop) {
    constexpr std::string_view kWords[] = {"multipart/", "message/"};
    constexpr size_t kLongest = 10;
    size_t count = 0;
    // In pieces, each read with the start of the next, where a word may end.
    for (size_t at = 0; at < bytes.size() && !stop.stop_requested(); at += kConversionPieceBytes) {
        const size_t size = std::min(kConversionPieceBytes, bytes.size() - at);
        const std::string lower = AsciiLower(bytes.substr(at, size + kLongest - 1));
        for (std::string_view word : kWords) {
            for (size_t found = lower.find(word); found != std::string::npos && found < size;
                 found = lower.find(word, found + 1))
                ++count;
        }
    }
    return count;
}

// The part's content with its transfer encoding undone, read in pieces.
std::string DecodedContent(GMimePart* part, std::stop_token stop) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GMimeStream* source = g_mime_data_wrapper_get_stream(content);
    if (!source) return {};
    g_mime_stream_reset(source);
    GPtr<GMimeStream> decoded(g_mime_stream_filter_new(source));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 ||
        encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE ||
        encoding == GMIME_CONTENT_ENCODING_UUENCODE) {
        GPtr<GMimeFilter> decoder(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), decoder.get());
    }
    std::string out;
    // Decoded content is no longer than its encoded form.
    if (const gint64 length = g_mime_stream_length(source); length > 0)
        out.reserve(static_cast<size_t>(length));
    std::string block(64u << 10, '\0');
    while (!stop.stop_requested()) {
        const ssize_t got = g_mime_stream_read(decoded.get(), block.data(), block.size());
        if (got <= 0) break;
        out.append(block.data(), static_cast<size_t>(got));
    }
    g_mime_stream_reset(source);
    return out;
}

bool IsAttachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// The part's text in UTF-8: its stated charset, else what the bytes show.
std::string PartText(GMimeObject* object, bool html, std::stop_token stop) {
    const std::string bytes = DecodedContent(GMIME_PART(object), stop);
    if (const char* charset = g_mime_object_get_content_type_parameter(object, "charset")) {
        if (auto text = StatedCharsetToUtf8(bytes, charset, stop)) return *std::move(text);
    }
    return html ? HtmlBytesToUtf8(bytes, stop) : PlainBytesToUtf8(bytes, stop);
}

}  // namespace

std::optional<MimeBody> ReadMimeBody(std::string_view bytes, std::stop_token stop) {
    if (CountContainerHeaders(bytes, stop) > kMaxContainerHeaders) return std::nullopt;
    EnsureMimeLibrary();
    GPtr<GMimeStream> stream(NewStoppableMemStream(bytes, stop));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) return std::nullopt;
    GMimeObject* root = g_mime_message_get_mime_part(message.get());
    if (!root) return std::nullopt;

    MimeBody body;
    GMimeObject* htmlPart = nullptr;
    GMimeObject* textPart = nullptr;
    size_t contentBytes = 0;
    // Depth-first in document order, with a stack of our own.
    std::vector<GMimeObject*> pending{root};
    for (size_t visited = 0; !pending.empty() && visited < kMaxParts && !stop.stop_requested();
         ++visited) {
        GMimeObject* object = pending.back();
        pending.pop_back();
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i)
                pending.push_back(g_mime_multipart_get_part(multipart, i));
            continue;
        }
        if (!GMIME_IS_PART(object)) continue;  // an attached message is not this body
        if (const char* id = g_mime_object_get_content_id(object); id && *id) {
            std::string data = DecodedContent(GMIME_PART(object), stop);
            if (contentBytes + data.size() <= kMaxContentBytes) {
                contentBytes += data.size();
                body.contentParts.emplace_back(id, std::move(data));
            }
        }
        if (IsAttachment(object)) continue;
        GMimeContentType* type = g_mime_object_get_content_type(object);
        if (!htmlPart && g_mime_content_type_is_type(type, "text", "html")) htmlPart = object;
        if (!textPart && g_mime_content_type_is_type(type, "text", "plain")) textPart = object;
    }
    if (htmlPart) {
        body.html = true;
        body.text = PartText(htmlPart, true, stop);
    } else if (textPart) {
        body.text = PartText(textPart, false, stop);
    }
    return body;
}

}  // namespace platform
