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

size_t CountContainerHeaders(std::string_view bytes) {
    const std::string lower = AsciiLower(bytes);
    size_t count = 0;
    for (std::string_view word : {"multipart/", "message/"}) {
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1))
            ++count;
    }
    return count;
}

std::string DecodedContent(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return {};
    GPtr<GMimeStream> memory(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, memory.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    if (!array) return {};
    return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

bool IsAttachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// The part's text in UTF-8: its stated charset, else what the bytes show.
std::string PartText(GMimeObject* object, bool html) {
    const std::string bytes = DecodedContent(GMIME_PART(object));
    if (const char* charset = g_mime_object_get_content_type_parameter(object, "charset")) {
        if (auto text = ToUtf8(bytes, charset)) return *std::move(text);
    }
    return html ? HtmlBytesToUtf8(bytes) : PlainBytesToUtf8(bytes);
}

}  // namespace

std::optional<MimeBody> ReadMimeBody(std::string_view bytes) {
    if (CountContainerHeaders(bytes) > kMaxContainerHeaders) return std::nullopt;
    EnsureMimeLibrary();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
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
    for (size_t visited = 0; !pending.empty() && visited < kMaxParts; ++visited) {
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
            std::string data = DecodedContent(GMIME_PART(object));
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
        body.text = PartText(htmlPart, true);
    } else if (textPart) {
        body.text = PartText(textPart, false);
    }
    return body;
}

}  // namespace platform
