// The RTF body, stored in the compressed RTF format: a 16-byte header
// (compressed size, raw size, compression type, CRC) and LZ-compressed data
// over a 4,096-byte ring preloaded with a fixed dictionary text.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "engine/store_engine.h"
#include "engine/work_files.h"
#include "ese/byte_view.h"

namespace {

constexpr std::string_view kDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
    "\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
    "\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kDictionary.size() == 207);

constexpr size_t kHeaderSize = 16;
constexpr size_t kRingSize = 4096;
// The text kept from a body whose header gives no larger raw size.
constexpr size_t kBaseTextLimit = 65554;
// The largest body decoded, whatever its header claims.
constexpr size_t kTextCap = size_t{64} << 20;

constexpr uint8_t kSignature[] = {0x4C, 0x5A, 0x46, 0x75};         // "LZFu"
constexpr uint8_t kUncompressedType[] = {0x4D, 0x45, 0x4C, 0x41};  // "MELA"

// How much text a body may give: its raw size under the cap with room for
// the closing "}}", and never less than the base limit, so a damaged size
// field loses nothing that fit before.
size_t TextLimit(const uint8_t* data, size_t length) {
    const size_t raw = ByteView(data, length).U32(4).value_or(0);  // none in a short body
    return std::max(kBaseTextLimit, std::min(raw, kTextCap) + 2);
}

std::string Decompress(const uint8_t* data, size_t length) {
    const size_t limit = TextLimit(data, length);
    const size_t outputMax = limit + 1;
    uint8_t ring[kRingSize] = {};
    std::memcpy(ring, kDictionary.data(), kDictionary.size());
    size_t write = kDictionary.size();
    std::string out;
    out.reserve(std::min<size_t>(outputMax, 4 * length + 64));

    size_t in = kHeaderSize;
    const size_t end = length;
    while (in < end && out.size() < outputMax) {
        const uint8_t control = data[in++];
        for (int bit = 0; bit < 8; ++bit) {
            if (control & (1u << bit)) {
                if (end - in < 2) return out;
                const unsigned word = (unsigned{data[in]} << 8) | data[in + 1];
                in += 2;
                const size_t offset = word >> 4;
                const size_t count = (word & 0xF) + 2;
                if (offset == write) return out;  // end of the data
                for (size_t j = 0; j < count; ++j) {
                    const uint8_t c = ring[(offset + j) % kRingSize];
                    ring[write] = c;
                    write = (write + 1) % kRingSize;
                    if (out.size() < outputMax) out.push_back(static_cast<char>(c));
                }
            } else {
                if (in >= end) return out;
                const uint8_t c = data[in++];
                ring[write] = c;
                write = (write + 1) % kRingSize;
                if (out.size() < outputMax) out.push_back(static_cast<char>(c));
            }
        }
    }
    return out;
}

std::string CutAtZero(std::string text) {
    const size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

}  // namespace

bool ContainsLzfuSignature(const uint8_t* data, size_t length) {
    // A match must be followed by at least one more byte.
    if (!data || length < 5) return false;
    for (size_t i = 0; i + 5 <= length; ++i)
        if (std::memcmp(data + i, kSignature, 4) == 0) return true;
    return false;
}

std::string DecodeCompressedRtf(const uint8_t* data, size_t length) {
    if (!data || length == 0) return {};
    // The uncompressed form: the text follows the header, raw size bytes
    // long; the header's zero bytes must not end it.
    if (length >= kHeaderSize && std::memcmp(data + 8, kUncompressedType, 4) == 0) {
        const size_t raw = *ByteView(data, length).U32(4);  // length >= kHeaderSize
        return std::string(reinterpret_cast<const char*>(data + kHeaderSize),
                           std::min(raw, length - kHeaderSize));
    }
    if (!ContainsLzfuSignature(data, length))
        return CutAtZero(std::string(reinterpret_cast<const char*>(data), length));
    // Kept whole: "\\binN" data may hold zero bytes, and the text goes on
    // after them.
    std::string text = Decompress(data, length) + "}}";
    text.resize(std::min(text.size(), TextLimit(data, length)));
    return text;
}

std::string CStoreEngine::DecompressRtfFile(const std::string& path) {
    if (path.empty()) return path;
    size_t length = 0;
    auto bytes = ReadWholeFile(path, length, kHeaderSize + kTextCap);
    if (!bytes) return path;
    const std::string text = DecodeCompressedRtf(bytes.get(), length);
    if (text.empty()) return path;

    const std::string folder = WritableWorkFolder(database.pageReader);
    if (folder.empty()) return {};
    const std::string target = folder + "rrrtf.rtf";
    ::unlink(target.c_str());
    // Written as bytes: a line-end translation would corrupt binary data. The
    // compressed bytes are no RTF to show in its place.
    return WriteNewFile(target, text.data(), text.size()) ? target : std::string();
}
