#pragma once
// The body of a MIME file (a ".mht" page or an ".eml" message) for the
// preview: its first HTML part, else its first plain-text part, in UTF-8, and
// the parts that carry a Content-ID, which the HTML refers to as "cid:" URLs.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct MimeBody {
    bool html = false;  // text is HTML; otherwise plain text
    std::string text;   // UTF-8
    // Content-ID (without angle brackets) and the part's decoded bytes.
    std::vector<std::pair<std::string, std::string>> contentParts;
};

// Parses the bytes as a MIME message. Parts marked as attachments are not
// taken as the body. Empty when the bytes hold no MIME structure at all or
// nest containers more deeply than any mail does. The parts are decoded and
// converted in pieces, asking `stop` between them; stopped, the call returns
// at once with an unfinished body, which the caller drops.
std::optional<MimeBody> ReadMimeBody(std::string_view bytes, std::stop_token stop = {});

}  // namespace platform
