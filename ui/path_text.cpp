/*
 * Turns file-name bytes into a QString and back without losing a byte: PathText decodes each
 * sequence ValidSequence accepts and writes each other byte b as the code point U+DC00 + b, and
 * PathBytes encodes the text between such code points as UTF-8 and writes each of them back as its
 * byte. A byte below 0x80 is always valid, so escapes only ever fall in U+DC80 to U+DCFF, the
 * range PathBytes looks for.
 */
#include "ui/path_text.h"

namespace ui {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t ValidSequence(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // E0 needs at least A0 and F0 at least 90, which keeps out over-long forms; ED at most 9F
    // keeps out surrogates, and F4 at most 8F keeps out anything above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string escapes only its lead byte; the bytes after it
    // are then examined one by one.
    if (i + length > s.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

QString PathText(const std::string& bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t length = ValidSequence(bytes, i);
        if (length == 0) {
            text.append(
                QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        text.append(QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(length)));
        i += length;
    }
    return text;
}

std::string PathBytes(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()));
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart) bytes += text.mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0xDC80 || c > 0xDCFF) continue;
        // A high surrogate before it makes it half of a real character.
        if (i > 0 && text[i - 1].isHighSurrogate()) continue;
        flush(i);
        // For example, U+DCFF minus 0xDC00 gives back the byte 0xFF.
        bytes += static_cast<char>(c - kEscapeBase);
        runStart = i + 1;
    }
    flush(text.size());
    return bytes;
}

}  // namespace ui
