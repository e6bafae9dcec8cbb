#pragma once
// Message bodies built to make a rich-text preview slow or large: very long
// words, long runs of line breaks, long tables, deep nesting hidden in
// elements whose content is raw text elsewhere, RTF that changes format on
// every character, and huge pictures in small files. The widget tests use
// them small, the preview benchmark at the sizes a damaged store can hold.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <string>
#include <vector>

namespace hostile {

enum class Kind { Text, Html, Rtf };

struct Body {
    std::string name;
    Kind kind = Kind::Text;
    std::string bytes;

    std::string Suffix() const {
        return kind == Kind::Html ? ".html" : kind == Kind::Rtf ? ".rtf" : ".txt";
    }
};

inline std::string Repeat(const std::string& part, size_t times) {
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// Text without a blank, like a base64 block or a damaged run of bytes.
inline std::string LongWord(size_t bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out(bytes, 'A');
    for (size_t i = 0; i < bytes; ++i) out[i] = kAlphabet[(i * 7 + i / 64) % 64];
    return out;
}

// Ordinary text of about that size: words, lines and paragraphs.
inline std::string PlainText(size_t bytes) {
    static const char* const kWords[] = {"the",  "quarterly", "figures", "are",     "attached",
                                         "and",  "summed",    "up",      "below",   "regards",
                                         "from", "the",       "north",   "office,", "Ann."};
    std::string out;
    out.reserve(bytes + 16);
    size_t line = 0, lines = 0, word = 0;
    while (out.size() < bytes) {
        const std::string w = kWords[word++ % 15];
        out += w;
        line += w.size() + 1;
        if (line > 70) {
            out += ++lines % 8 == 0 ? "\n\n" : "\n";
            line = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(bytes);
    return out;
}

inline std::string LineBreaks(size_t bytes) { return Repeat("x<br>", bytes / 5); }

inline std::string TableRows(size_t rows) {
    std::string out = "<table border=\"1\">";
    for (size_t i = 0; i < rows; ++i) out += "<tr><td>row " + std::to_string(i) + "</td></tr>";
    return out + "</table>";
}

inline std::string RtfParagraphs(size_t paragraphs) {
    return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 " +
           Repeat("Line\\par\n", paragraphs) + "}";
}

// RTF whose every character has a font and size of its own (as a damaged
// body or a converter gone wrong may hold), without a blank.
inline std::string RtfFontPerCharacter(size_t bytes) {
    std::string out =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}{\\f2 Times New Roman;}}"
        "{\\colortbl;\\red192\\green0\\blue0;\\red0\\green0\\blue160;}";
    for (size_t i = 0; out.size() < bytes; ++i) {
        out += "\\f" + std::to_string(i % 3) + "\\fs" + std::to_string(18 + i % 4 * 2) + "\\cf" +
               std::to_string(i % 3) + " ";
        out += static_cast<char>('a' + i % 26);
    }
    return out + "}";
}

// Nested tables inside an element that browsers keep as text but Qt parses.
inline std::string TextareaTables(const std::string& element, int depth) {
    return "<" + element + ">" + Repeat("<table><tr><td>", depth) + "deep" +
           Repeat("</td></tr></table>", depth) + "</" + element + ">";
}

// An ampersand before a long run of letters: an entity that never ends.
inline std::string AmpersandRun(size_t bytes) { return "&" + std::string(bytes - 1, 'a'); }

// One word made of many short runs in other elements.
inline std::string BoldRuns(size_t bytes) { return Repeat("<b>x</b>y", bytes / 9); }

// count pictures of side x side pixels as data URLs, each but the first
// pixel the same colour; with fragments, each URL comes again with
// "#again" after it.
inline std::string PictureUrls(int count, int side, bool withFragments = false) {
    std::string out = "<p>Pictures:</p>";
    for (int i = 0; i < count; ++i) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        image.setPixel(i % side, 0, qRgb(255, 0, 0));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const std::string url = "data:image/png;base64," + bytes.toBase64().toStdString();
        out += "<img src=\"" + url + "\">";
        if (withFragments) out += "<img src=\"" + url + "#again\">";
    }
    return out;
}

// The bodies at the sizes the benchmark measures.
inline std::vector<Body> BenchBodies() {
    return {
        {"text30m", Kind::Text, LongWord(30'000'000)},
        {"br5m", Kind::Html, LineBreaks(5'000'000)},
        {"table100k", Kind::Html, TableRows(100'000)},
        {"rtfpar1m", Kind::Rtf, RtfParagraphs(1'000'000)},
        {"rtffont2m", Kind::Rtf, RtfFontPerCharacter(2u << 20)},
        {"textarea20", Kind::Html, TextareaTables("textarea", 20)},
        {"amp800k", Kind::Html, AmpersandRun(800'000)},
        {"bold216k", Kind::Html, BoldRuns(216'000)},
        {"png10", Kind::Html, PictureUrls(10, 5000)},
    };
}

inline Body PlainPeer(size_t bytes) { return {"plain", Kind::Text, PlainText(bytes)}; }

}  // namespace hostile
