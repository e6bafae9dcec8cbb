/*
 * Turns RTF into HTML and plain text for display; input that does not start with {\rtf is instead
 * wrapped in a pre block. RtfReader walks the bytes once: braces push and pop a GroupState,
 * control words change the group's destination, format or code page, and text bytes gather in
 * m_bytes. A change of code page, a brace or a control word makes FlushBytes convert those bytes
 * to UTF-8 and hand them to EmitText. EmitText routes the text by destination to the font table,
 * the colour table, the encapsulated HTML once \fromhtml is seen, or to m_text and the span,
 * paragraph, cell, row and table buffers. Finish returns either the encapsulated HTML or the
 * closed buffers as a page; past the budget it drops the HTML and keeps the text. A stop request
 * is checked every kStopCheckBytes of input and ends the run with an empty result.
 */
#include "platform/rtf_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/body_text.h"
#include "platform/charset.h"
#include "platform/text_codec.h"

namespace platform {
namespace {

// Deeper groups are still balanced by a counter, but share the state of the
// deepest kept group; real mail never comes near this.
constexpr size_t kMaxKeptDepth = 4096;
// Caps of the font and colour tables: indexes beyond them are not stored.
constexpr size_t kMaxFonts = 4096;
// Colour entries past this many are not stored, so indexes into them render without a colour.
constexpr size_t kMaxColours = 4096;
// Font names longer than this many bytes are cut; the rest, up to ';', is read and dropped.
constexpr size_t kMaxFontName = 256;
// Numeric parameters beyond this many digits keep the value read so far.
constexpr int kMaxParamDigits = 10;
// Longer control words are still consumed whole but kept only to this many letters, so such a word
// matches none of the known words, which are all shorter.
constexpr size_t kMaxWordLength = 32;
// The bytes of input read between two looks at the stop request.
constexpr size_t kStopCheckBytes = 64u << 10;

// Where the current group's text goes: shown text, nowhere, a font name, the colour table (only
// its ';' separators count), or the HTML of an \*\htmltag group.
enum class Dest : uint8_t { Text, Skip, FontTable, ColourTable, HtmlTag };

// The format that a run of text shares; AppendRun compares it whole to decide when a new span
// starts.
struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;  // \v: text that readers do not show
    int8_t vertical = 0;  // 1 superscript, -1 subscript
    // -1 when no font is chosen; otherwise a key looked up in m_fonts.
    int font = -1;
    int halfPoints = 0;  // 0: the view's size
    int foreground = 0;  // colour table index; 0 is "auto"
    int background = 0;

    bool operator==(const CharFormat&) const = default;
};

// Everything that a '{' saves and the matching '}' restores; the font table, the colours and the
// code page live in the reader and outlive groups.
struct GroupState {
    Dest dest = Dest::Text;
    CharFormat format;
    int unicodeSkip = 1;   // \uc: fallback characters after each \u
    bool htmlRtf = false;  // inside an \htmlrtf fragment of encapsulated HTML
    // 'l', 'c', 'r' or 'j', taken from the second letter of \ql, \qc, \qr or \qj.
    char align = 'l';
    // Set by \intbl and cleared by \pard; while set, a paragraph end adds to the current cell
    // instead of the body.
    bool inTable = false;
};

// One entry of the font table, keyed in m_fonts by its \f number.
struct Font {
    std::string name;
    int codePage = 0;  // 0: the document's
    // Set at the ';' that ends the name or when the entry's group closes, so later text is not
    // added to the name.
    bool nameDone = false;
};

// The code page that an RTF \fcharset stands for; 0 for the document's own.
int CharsetCodePage(int charset) {
    switch (charset) {
        case 77:
            return 10000;
        case 128:
            return 932;
        case 129:
            return 949;
        case 130:
            return 1361;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 255:
            return 437;
        // Any charset not listed falls back to the document's code page, since CurrentCodePage
        // ignores 0.
        default:
            return 0;
    }
}

// Values beyond Unicode and lone surrogate halves cannot be written as UTF-8, so they become
// U+FFFD.
void AppendCodePoint(std::string& out, uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    AppendUtf8(out, cp);
}

// -1 for a byte that is not a hex digit; ReadControlSymbol then drops the \' escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether an ASCII byte ends a character in the code page: in every code
// page of one-byte units but the shifting ones (ISO-2022, HZ, UTF-7), whose
// double-byte characters are made of ASCII bytes, no character begins with one.
bool AsciiEndsCharacters(int codePage) {
    switch (codePage) {
        case 50220:
        case 50221:
        case 50222:
        case 50225:
        case 50227:
        case 50229:
        case 52936:
        case 65000:
            return false;
        default:
            // Every other code page: true only for the one-byte ones, as CodePageUnitSize reports.
            return CodePageUnitSize(codePage) == 1;
    }
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Destinations whose text is never shown.
bool IsSkippedDestination(std::string_view word) {
    // The match is exact and case-sensitive, as control words are; it is reached only by words not
    // handled earlier in ControlWord.
    static constexpr std::string_view kWords[] = {"stylesheet",
                                                  "info",
                                                  "pict",
                                                  "object",
                                                  "header",
                                                  "headerl",
                                                  "headerr",
                                                  "headerf",
                                                  "footer",
                                                  "footerl",
                                                  "footerr",
                                                  "footerf",
                                                  "footnote",
                                                  "fldinst",
                                                  "xe",
                                                  "tc",
                                                  "txe",
                                                  "rxe",
                                                  "themedata",
                                                  "colorschememapping",
                                                  "datastore",
                                                  "latentstyles",
                                                  "listtable",
                                                  "listoverridetable",
                                                  "revtbl",
                                                  "rsidtbl",
                                                  "generator",
                                                  "userprops",
                                                  "nonshppict",
                                                  "filetbl",
                                                  "pgdsctbl",
                                                  "private",
                                                  "xmlnstbl",
                                                  "mmathPr",
                                                  "ftnsep",
                                                  "ftnsepc",
                                                  "ftncn",
                                                  "aftnsep",
                                                  "aftnsepc",
                                                  "aftncn",
                                                  "annotation",
                                                  "atnid",
                                                  "atnauthor",
                                                  "bkmkstart",
                                                  "bkmkend",
                                                  "objdata",
                                                  "mhtmltag",
                                                  "template",
                                                  "wgrffmtfilter",
                                                  "pn"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Converts one input in one pass; Run consumes the members, moving out the result strings, so it
// is meant to be called once per instance.
class RtfReader {
public:
    // Only a view of the input is held, so its bytes must outlive the reader; RtfToHtml keeps them
    // for the whole call.
    RtfReader(std::string_view input, const RtfBudget& budget, std::stop_token stop)
        : m_in(input), m_budget(budget), m_stop(std::move(stop)) {}

    // Dispatches on each byte to the brace, backslash or text handler; every handler moves m_pos
    // forward at least one byte, so the loop ends.
    RtfHtml Run() {
        size_t nextCheck = kStopCheckBytes;
        while (m_pos < m_in.size()) {
            // The stop request is checked only once per kStopCheckBytes of input, counted from
            // where the last check landed, since \bin can jump far ahead.
            if (m_pos >= nextCheck) {
                // A stopped run returns an empty result, not the partial HTML.
                if (m_stop.stop_requested()) return {};
                nextCheck = m_pos + kStopCheckBytes;
            }
            const char c = m_in[m_pos];
            if (c == '{') {
                ++m_pos;
                OpenGroup();
            } else if (c == '}') {
                ++m_pos;
                CloseGroup();
            } else if (c == '\\') {
                ++m_pos;
                ReadControl();
            } else {
                ReadTextBytes();
            }
        }
        // Bytes still pending after the last byte of input are converted before the buffers are
        // closed.
        FlushBytes();
        return Finish();
    }

private:
    // --- groups -----------------------------------------------------------

    void OpenGroup() {
        // Pending bytes belong to the group being left, so they are converted with its code page
        // and destination before the state changes.
        FlushBytes();
        m_fallbackLeft = 0;
        // Beyond kMaxKeptDepth only a counter goes up, so memory stays bounded; e.g. at depth 4096
        // the next '{' raises m_extraDepth to 1 and the state stays shared.
        if (m_stack.size() >= kMaxKeptDepth) {
            ++m_extraDepth;
            return;
        }
        m_stack.push_back(m_state);
    }

    void CloseGroup() {
        FlushBytes();
        m_fallbackLeft = 0;
        // The extra levels close first, so their braces restore nothing and the state of the
        // deepest kept group carries on.
        if (m_extraDepth > 0) {
            --m_extraDepth;
            return;
        }
        if (m_stack.empty()) return;  // unbalanced: ignored
        // Leaving the font table's group closes the current font's name, so text after a missing
        // ';' is not added to it.
        if (m_state.dest == Dest::FontTable) FinishFontName();
        m_state = m_stack.back();
        m_stack.pop_back();
    }

    // --- text -------------------------------------------------------------

    void ReadTextBytes() {
        // In a skipped group no byte is stored; the scan stops at the next backslash or brace so
        // that Run still sees the group structure.
        if (m_state.dest == Dest::Skip) {
            // Picture and object data can be megabytes of hex: pass it quickly.
            while (m_pos < m_in.size() && m_in[m_pos] != '\\' && m_in[m_pos] != '{' &&
                   m_in[m_pos] != '}')
                ++m_pos;
            return;
        }
        const char c = m_in[m_pos++];
        // Line ends and NUL bytes in the source are not text; paragraphs come from \par or from an
        // escaped line end.
        if (c == '\r' || c == '\n' || c == '\0') return;
        if (m_fallbackLeft > 0) {
            --m_fallbackLeft;
            return;
        }
        if (c == '\t') {
            FlushBytes();
            Tab();
            return;
        }
        AddByte(static_cast<uint8_t>(c));
    }

    // Collects one byte of text in the current code page; a change of code page first converts
    // what was collected, since each conversion handles a single code page.
    void AddByte(uint8_t byte) {
        const int codePage = CurrentCodePage();
        if (!m_bytes.empty() && codePage != m_bytesCodePage) FlushBytes();
        m_bytesCodePage = codePage;
        m_bytes.push_back(static_cast<char>(byte));
        // A long run of text is converted in pieces, each ending after an
        // ASCII byte where that ends a character.
        if (m_bytes.size() >= kStopCheckBytes && byte < 0x80 && AsciiEndsCharacters(codePage))
            FlushBytes();
    }

    // A font's own code page applies only to shown or HTML-tag text; font and colour table text
    // uses the document's. Example: with \ansicpg1252 and \f1 declared with \fcharset204, text in
    // \f1 is converted as 1251.
    int CurrentCodePage() const {
        if (m_state.dest == Dest::Text || m_state.dest == Dest::HtmlTag) {
            const auto font = m_fonts.find(m_state.format.font);
            if (font != m_fonts.end() && font->second.codePage != 0) return font->second.codePage;
        }
        return m_codePage;
    }

    // Converts the collected bytes to UTF-8: pure ASCII is copied, 1252 has its own converter,
    // other code pages go through the charset named for them, and an unnamed charset or a failed
    // conversion falls back to 1252 so the text still appears.
    void FlushBytes() {
        if (m_bytes.empty()) return;
        std::string text;
        bool asciiOnly = std::all_of(m_bytes.begin(), m_bytes.end(),
                                     [](char c) { return static_cast<uint8_t>(c) < 0x80; });
        if (asciiOnly) {
            text = m_bytes;
        } else if (m_bytesCodePage == 1252) {
            text = Cp1252ToUtf8(m_bytes);
        } else {
            const std::string charset = CodePageCharset(m_bytesCodePage);
            std::optional<std::string> converted;
            if (!charset.empty()) converted = ToUtf8(m_bytes, charset);
            text = converted ? *std::move(converted) : Cp1252ToUtf8(m_bytes);
        }
        m_bytes.clear();
        EmitText(text);
    }

    void EmitText(std::string_view text) {
        if (m_pendingHighSurrogate != 0) {
            m_pendingHighSurrogate = 0;
            EmitText("\xEF\xBF\xBD");
        }
        switch (m_state.dest) {
            case Dest::Skip:
                return;
            case Dest::FontTable:
                AddFontNameText(text);
                return;
            case Dest::ColourTable:
                // Only the ';' separators count in the colour table; each ends one entry, whether
                // or not colour words came before it.
                for (char c : text)
                    if (c == ';') FinishColour();
                return;
            case Dest::HtmlTag:
                if (m_fromHtml) m_html.append(text);
                return;
            case Dest::Text:
                // In encapsulated HTML, text outside \htmlrtf fragments is the HTML itself and is
                // appended unescaped; text inside them is the RTF rendering and is left out.
                if (m_fromHtml) {
                    if (!m_state.htmlRtf) m_html.append(text);
                } else if (!m_state.format.hidden) {
                    m_text.append(text);
                    // Both counters feed OverBudget; m_paragraphBytes starts again at each
                    // paragraph and cell end.
                    m_paragraphBytes += text.size();
                    m_textBytes += text.size();
                    AppendRun(text);
                }
                return;
        }
    }

    // --- control words and symbols -----------------------------------------

    void ReadControl() {
        // A backslash as the last byte of input is ignored.
        if (m_pos >= m_in.size()) return;
        const char c = m_in[m_pos];
        if (!IsLetter(c)) {
            ++m_pos;
            ReadControlSymbol(c);
            return;
        }
        std::string word;
        while (m_pos < m_in.size() && IsLetter(m_in[m_pos])) {
            if (word.size() < kMaxWordLength) word.push_back(m_in[m_pos]);
            ++m_pos;
        }
        bool hasParam = false;
        int64_t param = 0;
        bool negative = false;
        // A '-' counts as a sign only when a digit follows it; otherwise it stays in the input.
        if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() &&
            IsDigit(m_in[m_pos + 1])) {
            negative = true;
            ++m_pos;
        }
        int digits = 0;
        while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
            // Digits after the tenth are consumed but ignored, so param fits in int64 before the
            // clamp; e.g. \fs12345678901 keeps 1234567890, which the clamp leaves unchanged and
            // \fs then caps at 400.
            if (digits++ < kMaxParamDigits) param = param * 10 + (m_in[m_pos] - '0');
            hasParam = true;
            ++m_pos;
        }
        if (negative) param = -param;
        // After the clamp, the later cast to int loses nothing.
        param = std::clamp<int64_t>(param, INT32_MIN, INT32_MAX);
        if (m_pos < m_in.size() && m_in[m_pos] == ' ')
            ++m_pos;  // the delimiter belongs to the word

        if (word == "bin") {
            // Binary data is skipped in every destination, so that its bytes are
            // never read as braces or words.
            FlushBytes();
            const size_t length = hasParam && param > 0 ? static_cast<size_t>(param) : 0;
            // A length running past the end of the input stops at the end.
            m_pos += std::min(length, m_in.size() - m_pos);
            return;
        }
        if (m_fallbackLeft > 0) {
            --m_fallbackLeft;
            return;
        }
        FlushBytes();
        // \* applies only to the very next control word, so the flag is taken and cleared here.
        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;
        ControlWord(word, hasParam, static_cast<int>(param), ignorable);
    }

    void ReadControlSymbol(char c) {
        if (c == '\'') {
            // \' takes exactly two hex digits; when either is missing or not hex, the symbol is
            // dropped and the bytes after it are read as ordinary input.
            const int hi = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
            const int lo = m_pos + 1 < m_in.size() ? HexValue(m_in[m_pos + 1]) : -1;
            if (hi < 0 || lo < 0) return;
            m_pos += 2;
            if (m_fallbackLeft > 0) {
                --m_fallbackLeft;
                return;
            }
            if (m_state.dest == Dest::Skip) return;
            AddByte(static_cast<uint8_t>(hi * 16 + lo));
            return;
        }
        if (m_fallbackLeft > 0) {
            --m_fallbackLeft;
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}':
                // Escaped braces and backslashes are ordinary text bytes, gathered with the rest
                // of the run.
                if (m_state.dest != Dest::Skip) AddByte(static_cast<uint8_t>(c));
                return;
            case '*':
                FlushBytes();
                // The flag is taken by the next control word in ReadControl.
                m_ignorableNext = true;
                return;
            case '~':
                FlushBytes();
                EmitCodePoint(0x00A0);
                return;
            case '_':
                FlushBytes();
                EmitCodePoint(0x2011);
                return;
            // A backslash followed by a line end is a paragraph break.
            case '\r':
            case '\n':
                FlushBytes();
                Paragraph();
                return;
            default:  // \- optional hyphen, \| \: index marks
                return;
        }
    }

    // on is true for a word with no parameter or a nonzero one, so \b turns bold on and \b0 turns
    // it off.
    void ControlWord(const std::string& w, bool hasParam, int param, bool ignorable) {
        const bool on = !hasParam || param != 0;
        if (m_state.dest == Dest::Skip) return;  // nothing inside a skipped group is shown
        if (ignorable) {
            // \* marks a destination that a reader may skip when it does not know it.
            const bool inText = m_state.dest == Dest::Text || m_state.dest == Dest::HtmlTag;
            // An ignorable destination becomes HtmlTag only for \*\htmltag inside shown text; any
            // other, known or not, is skipped with its whole group. Since dest is part of
            // GroupState, the closing brace restores it.
            m_state.dest = w == "htmltag" && inText ? Dest::HtmlTag : Dest::Skip;
            return;
        }
        if (w == "u") {
            UnicodeChar(param);
        } else if (w == "uc") {
            // The count of fallback characters belongs to the group, is restored at '}', and is
            // capped at 255.
            m_state.unicodeSkip = std::clamp(param, 0, 255);
        } else if (w == "fonttbl") {
            m_state.dest = Dest::FontTable;
        } else if (w == "colortbl") {
            m_state.dest = Dest::ColourTable;
        } else if (IsSkippedDestination(w)) {
            m_state.dest = Dest::Skip;
        } else if (m_state.dest == Dest::FontTable) {
            FontTableWord(w, param);
        } else if (m_state.dest == Dest::ColourTable) {
            ColourTableWord(w, param);
        } else if (w == "ansicpg") {
            // A non-positive \ansicpg keeps the code page already set.
            if (param > 0) m_codePage = param;
        } else if (w == "mac") {
            m_codePage = 10000;
        } else if (w == "pc") {
            m_codePage = 437;
        } else if (w == "pca") {
            m_codePage = 850;
        } else if (w == "deff") {
            // \deff sets both the font that \plain returns to and the current font.
            m_defaultFont = param;
            m_state.format.font = param;
        } else if (w == "fromhtml") {
            // \fromhtml switches the whole document to encapsulated HTML: from then on EmitText
            // writes only to m_html, and paragraph words add just line ends while cell and row
            // words add nothing.
            m_fromHtml = on;
        } else if (w == "htmlrtf") {
            m_state.htmlRtf = on;
        } else if (w == "par" || w == "sect" || w == "page") {
            Paragraph();
        } else if (w == "line") {
            LineBreak();
        } else if (w == "tab") {
            Tab();
        } else if (w == "cell" || w == "nestcell") {
            Cell();
        } else if (w == "row" || w == "nestrow") {
            Row();
        } else {
            SymbolOrFormat(w, hasParam, param, on);
        }
    }

    void SymbolOrFormat(const std::string& w, bool hasParam, int param, bool on) {
        static const std::map<std::string_view, uint32_t> kSymbols = {
            {"emdash", 0x2014},  {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},
            {"rquote", 0x2019},  {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003},
            {"enspace", 0x2002}, {"qmspace", 0x2005},   {"zwj", 0x200D},       {"zwnj", 0x200C},
            {"ltrmark", 0x200E}, {"rtlmark", 0x200F}};
        if (const auto symbol = kSymbols.find(w); symbol != kSymbols.end()) {
            EmitCodePoint(symbol->second);
            return;
        }
        CharFormat& f = m_state.format;
        if (w == "b") {
            f.bold = on;
        } else if (w == "i") {
            f.italic = on;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" ||
                   w == "ulth" || w == "ulwave") {
            f.underline = on;
        } else if (w == "ulnone") {
            f.underline = false;
        } else if (w == "strike" || w == "striked") {
            f.strike = on;
        } else if (w == "v") {
            f.hidden = on;
        } else if (w == "super") {
            f.vertical = 1;
        } else if (w == "sub") {
            f.vertical = -1;
        } else if (w == "nosupersub") {
            f.vertical = 0;
        } else if (w == "plain") {
            // \plain resets every character property but keeps the default font from \deff.
            f = CharFormat{};
            f.font = m_defaultFont;
        } else if (w == "f") {
            f.font = param;
        } else if (w == "fs") {
            // \fs with no parameter sets 24 half-points; larger values are capped at 400
            // half-points.
            f.halfPoints = hasParam ? std::clamp(param, 0, 400) : 24;
        } else if (w == "cf") {
            // A negative colour index becomes 0, which ColourText renders as no colour.
            f.foreground = std::max(param, 0);
        } else if (w == "cb" || w == "highlight") {
            f.background = std::max(param, 0);
        } else if (w == "pard") {
            m_state.align = 'l';
            m_state.inTable = false;
        } else if (w == "ql" || w == "qc" || w == "qr" || w == "qj") {
            // The alignment is the word's second letter: 'l', 'c', 'r' or 'j'.
            m_state.align = w[1];
        } else if (w == "intbl") {
            m_state.inTable = true;
        }
    }

    void UnicodeChar(int param) {
        uint32_t cp = static_cast<uint32_t>(param < 0 ? param + 65536 : param);
        // Values below -32768 do not fit in 16 bits and become U+FFFD.
        if (param < -32768) cp = 0xFFFD;
        m_fallbackLeft = m_state.unicodeSkip;
        if (cp >= 0xDC00 && cp <= 0xDFFF && m_pendingHighSurrogate != 0) {
            const uint32_t full =
                0x10000 + ((m_pendingHighSurrogate - 0xD800) << 10) + (cp - 0xDC00);
            m_pendingHighSurrogate = 0;
            EmitCodePoint(full);
            return;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A second high surrogate in a row emits a replacement for the first, which is then
            // given up.
            if (m_pendingHighSurrogate != 0) EmitCodePoint(0xFFFD);
            m_pendingHighSurrogate = cp;
            return;
        }
        // A lone low surrogate reaches AppendCodePoint here and becomes U+FFFD there.
        EmitCodePoint(cp);
    }

    void EmitCodePoint(uint32_t cp) {
        std::string text;
        AppendCodePoint(text, cp);
        EmitText(text);
    }

    // --- font and colour tables ---------------------------------------------

    void FontTableWord(const std::string& w, int param) {
        // A new \f entry ends the name of the previous one. Once kMaxFonts entries exist, new
        // numbers are not stored, but a number already present is reset.
        if (w == "f") {
            FinishFontName();
            m_fontId = param;
            if (m_fonts.size() < kMaxFonts || m_fonts.count(param)) m_fonts[param] = Font{};
        } else if (w == "fcharset") {
            // Whichever of \fcharset and \cpg comes later in the entry sets its code page; a
            // non-positive \cpg changes nothing.
            if (auto font = m_fonts.find(m_fontId); font != m_fonts.end())
                font->second.codePage = CharsetCodePage(param);
        } else if (w == "cpg") {
            if (auto font = m_fonts.find(m_fontId); font != m_fonts.end() && param > 0)
                font->second.codePage = param;
        }
    }

    // Name text goes to the font of the last \f read; text for a font that was not stored is
    // dropped.
    void AddFontNameText(std::string_view text) {
        auto font = m_fonts.find(m_fontId);
        if (font == m_fonts.end()) return;
        for (char c : text) {
            // After the ';' or the end of the entry's group, further text for this font is
            // ignored.
            if (font->second.nameDone) return;
            if (c == ';') {
                font->second.nameDone = true;
            } else if (font->second.name.size() < kMaxFontName) {
                font->second.name.push_back(c);
            }
        }
    }

    void FinishFontName() {
        if (auto font = m_fonts.find(m_fontId); font != m_fonts.end()) font->second.nameDone = true;
    }

    // Each colour word replaces one byte of the 0xRRGGBB value after clamping to 0..255; e.g.
    // \red255\green128 gives 0xFF8000.
    void ColourTableWord(const std::string& w, int param) {
        const uint32_t value = static_cast<uint32_t>(std::clamp(param, 0, 255));
        if (w == "red") {
            m_colour = (m_colour & 0x00FFFF) | (value << 16);
        } else if (w == "green") {
            m_colour = (m_colour & 0xFF00FF) | (value << 8);
        } else if (w == "blue") {
            m_colour = (m_colour & 0xFFFF00) | value;
        } else {
            return;
        }
        // Marks the entry as having a colour; an entry without colour words is stored as -1, the
        // automatic colour.
        m_colourSet = true;
    }

    // Called at each ';' of the colour table; afterwards the next entry starts from zero with no
    // colour set.
    void FinishColour() {
        if (m_colours.size() < kMaxColours)
            m_colours.push_back(m_colourSet ? int64_t{m_colour} : -1);
        m_colour = 0;
        m_colourSet = false;
    }

    // Index 0 is the automatic colour and yields nothing; so do out-of-range and automatic
    // entries, so no colour style is written for them.
    std::string ColourText(int index) const {
        if (index <= 0 || static_cast<size_t>(index) >= m_colours.size() || m_colours[index] < 0)
            return {};
        char text[8];
        // Six lower-case hex digits after '#' plus the terminator fill the eight-byte buffer.
        std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(m_colours[index]));
        return text;
    }

    // --- HTML of plain RTF ----------------------------------------------------

    std::string SpanStyle(const CharFormat& f) const {
        std::string style;
        // Quotes, angle brackets, backslashes, ';' and '&' are removed from the font name so that
        // it cannot end the quoted value or the style attribute.
        if (auto font = m_fonts.find(f.font); font != m_fonts.end()) {
            std::string name;
            for (char c : font->second.name)
                if (c != '\'' && c != '"' && c != '<' && c != '>' && c != '\\' && c != ';' &&
                    c != '&')
                    name.push_back(c);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            while (!name.empty() && name.front() == ' ') name.erase(name.begin());
            if (!name.empty()) style += "font-family:'" + name + "';";
        }
        // Half-points become points, with .5 for odd values; e.g. \fs21 gives font-size:10.5pt.
        if (f.halfPoints > 0) {
            style += "font-size:" + std::to_string(f.halfPoints / 2);
            if (f.halfPoints % 2) style += ".5";
            style += "pt;";
        }
        if (const std::string fg = ColourText(f.foreground); !fg.empty())
            style += "color:" + fg + ";";
        if (const std::string bg = ColourText(f.background); !bg.empty())
            style += "background-color:" + bg + ";";
        if (f.bold) style += "font-weight:bold;";
        if (f.italic) style += "font-style:italic;";
        if (f.underline && f.strike) {
            style += "text-decoration:underline line-through;";
        } else if (f.underline) {
            style += "text-decoration:underline;";
        } else if (f.strike) {
            style += "text-decoration:line-through;";
        }
        if (f.vertical > 0) style += "vertical-align:super;";
        if (f.vertical < 0) style += "vertical-align:sub;";
        return style;
    }

    // The HTML stops growing at the first excess over the budget; the text goes on.
    bool OverBudget() {
        // The counters are compared on every call; once one is exceeded, every HTML buffer is
        // freed and stays unused, while m_text keeps growing.
        if (!m_overBudget && (m_tags > m_budget.maxTags || m_textBytes > m_budget.maxTextBytes ||
                              m_paragraphBytes > m_budget.maxParagraphBytes)) {
            m_overBudget = true;
            // Swapping with an empty string frees the memory, not just the contents.
            for (std::string* html : {&m_body, &m_paragraph, &m_cell, &m_row, &m_table})
                std::string().swap(*html);
        }
        return m_overBudget;
    }

    // A span opens on the first text after a run has closed and whenever the format differs from
    // the open span's.
    void AppendRun(std::string_view text) {
        if (text.empty() || OverBudget()) return;
        if (!m_runOpen || !(m_runFormat == m_state.format)) {
            CloseRun();
            ++m_tags;
            // A run in the paragraph's own format needs no style of its own.
            const std::string style = SpanStyle(m_state.format);
            m_paragraph += style.empty() ? "<span>" : "<span style=\"" + style + "\">";
            m_runOpen = true;
            m_runFormat = m_state.format;
        }
        // The text is escaped here, so RTF text cannot add tags to the HTML.
        m_paragraph += HtmlEscape(text);
    }

    void CloseRun() {
        if (!m_runOpen) return;
        m_paragraph += "</span>";
        m_runOpen = false;
    }

    // In plain RTF a tab is text and reaches m_text and the span; in encapsulated HTML it is
    // written into the HTML.
    void Tab() {
        if (m_state.dest == Dest::Text || m_state.dest == Dest::HtmlTag) EmitText("\t");
    }

    // \line ends the open span and adds a break to the paragraph; in encapsulated HTML it becomes
    // a line end in the HTML source.
    void LineBreak() {
        if (m_state.dest != Dest::Text) return;
        if (m_fromHtml) {
            EmitText("\r\n");
            return;
        }
        m_text += '\n';
        CloseRun();
        ++m_tags;
        // The tag is counted even when the HTML has already been dropped.
        if (!OverBudget()) m_paragraph += "<br />";
    }

    void Paragraph() {
        // In encapsulated HTML a paragraph word adds only a line end, and only in shown or
        // HTML-tag text.
        if (m_state.dest == Dest::HtmlTag || m_fromHtml) {
            if (m_state.dest == Dest::HtmlTag || m_state.dest == Dest::Text) EmitText("\r\n");
            return;
        }
        if (m_state.dest != Dest::Text) return;
        m_text += '\n';
        // The per-paragraph byte budget starts again.
        m_paragraphBytes = 0;
        CloseRun();
        // Inside a table a paragraph end adds the paragraph and a break to the current cell; the
        // cell itself ends only at \cell.
        if (m_state.inTable) {
            ++m_tags;
            if (!OverBudget()) m_cell += m_paragraph + "<br />";
            m_paragraph.clear();
            return;
        }
        // A paragraph outside a table first closes any pending row and writes the table, so the
        // table comes before the paragraph in the body.
        FlushTable();
        EmitParagraph(m_state.align);
    }

    // An unknown alignment letter stays left; an empty paragraph is written as a line break so
    // that it keeps its height.
    void EmitParagraph(char align) {
        static constexpr std::array<std::pair<char, std::string_view>, 4> kAlign = {
            {{'l', "left"}, {'c', "center"}, {'r', "right"}, {'j', "justify"}}};
        std::string_view alignment = "left";
        for (const auto& [key, name] : kAlign)
            if (key == align) alignment = name;
        ++m_tags;
        if (OverBudget()) return;
        m_body += "<p style=\"margin:0;white-space:pre-wrap;text-align:";
        m_body += alignment;
        m_body += "\">";
        m_body += m_paragraph.empty() ? std::string("<br />") : m_paragraph;
        m_body += "</p>\n";
        m_paragraph.clear();
    }

    // \cell adds a tab to the text and, to the row, a td holding the cell's finished paragraphs
    // and the open one.
    void Cell() {
        if (m_state.dest != Dest::Text || m_fromHtml) return;
        m_text += '\t';
        m_paragraphBytes = 0;
        CloseRun();
        ++m_tags;
        if (!OverBudget()) {
            m_row += "<td>";
            m_row += m_cell;
            m_row += m_paragraph;
            m_row += "</td>";
        }
        m_cell.clear();
        m_paragraph.clear();
    }

    // Closes an unfinished cell first, then turns the text's trailing cell tab into a line end;
    // e.g. "a\tb\t" becomes "a\tb\n".
    void Row() {
        if (m_state.dest != Dest::Text || m_fromHtml) return;
        CloseRun();
        if (!m_cell.empty() || !m_paragraph.empty()) Cell();
        if (!m_text.empty() && m_text.back() == '\t') m_text.back() = '\n';
        ++m_tags;
        if (!OverBudget()) {
            m_table += "<tr>";
            m_table += m_row;
            m_table += "</tr>";
        }
        m_row.clear();
    }

    // Closes a pending row and writes all rows into the body as one bordered table; nothing is
    // written when there are no rows.
    void FlushTable() {
        if (!m_row.empty() || !m_cell.empty()) Row();
        if (m_table.empty()) return;
        m_body +=
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
            "style=\"border-collapse:collapse\">";
        m_body += m_table;
        m_body += "</table>\n";
        m_table.clear();
    }

    RtfHtml Finish() {
        // Encapsulated HTML is returned as it was gathered, with no plain text.
        if (m_fromHtml) return {std::move(m_html), true, {}, false};
        // The span, then the table, then the last paragraph are closed, in the order in which they
        // nest in the body.
        CloseRun();
        FlushTable();
        if (!m_paragraph.empty()) EmitParagraph(m_state.align);
        // Over budget, only the plain text is returned, with the last field set.
        if (OverBudget()) return {{}, false, std::move(m_text), true};
        m_body.insert(0, "<html><body>\n");
        m_body += "</body></html>";
        return {std::move(m_body), false, std::move(m_text), false};
    }

    // Only a view of the input is kept; its bytes must outlive the reader.
    std::string_view m_in;
    size_t m_pos = 0;
    // The budget is held by value, so the caller's copy may go.
    const RtfBudget m_budget;
    const std::stop_token m_stop;
    // Counts the spans, breaks, paragraphs, cells and rows that were emitted, for the budget.
    size_t m_tags = 0;
    size_t m_textBytes = 0;
    size_t m_paragraphBytes = 0;
    bool m_overBudget = false;
    std::string m_text;  // the plain text of plain RTF

    GroupState m_state;
    std::vector<GroupState> m_stack;
    // Braces opened beyond kMaxKeptDepth that still await their close.
    size_t m_extraDepth = 0;
    bool m_ignorableNext = false;
    int m_fallbackLeft = 0;
    uint32_t m_pendingHighSurrogate = 0;

    std::string m_bytes;  // text bytes not yet converted
    // The code page of the bytes now in m_bytes, set by AddByte.
    int m_bytesCodePage = 1252;
    // The document's code page, from \ansicpg, \mac, \pc or \pca; 1252 when none is given.
    int m_codePage = 1252;
    int m_defaultFont = -1;

    std::map<int, Font> m_fonts;
    // The font entry that font table words and name text apply to: the last \f read in the table.
    int m_fontId = -1;
    std::vector<int64_t> m_colours;  // 0xRRGGBB, -1 for "auto"
    // The colour being built until the next ';'.
    uint32_t m_colour = 0;
    bool m_colourSet = false;

    bool m_fromHtml = false;
    std::string m_html;  // the encapsulated HTML

    std::string m_body;  // finished paragraphs and tables
    // HTML of the paragraph being built, moved into a cell or the body when it ends.
    std::string m_paragraph;
    // Whether a span is open in m_paragraph; m_runFormat holds the format it was opened with.
    bool m_runOpen = false;
    CharFormat m_runFormat;
    // Finished paragraphs of the open cell, then the cells of the open row, then the rows of the
    // open table.
    std::string m_cell;
    std::string m_row;
    std::string m_table;
};

// Leading spaces, tabs and line ends are skipped; the match is case-sensitive, so "{\RTF" is not
// taken as RTF.
bool StartsAsRtf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\r' || text[i] == '\n' || text[i] == '\t'))
        ++i;
    return text.substr(i, 5) == "{\\rtf";
}

}  // namespace

// Escapes the five characters that could end text or a quoted attribute; every other byte, UTF-8
// included, is copied.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

RtfHtml RtfToHtml(std::string_view rtf, const RtfBudget& budget, std::stop_token stop) {
    // Input that is not RTF is shown as preformatted text, decoded by Utf8OrCp1252.
    if (!StartsAsRtf(rtf)) {
        std::string text = Utf8OrCp1252(rtf, stop);
        if (stop.stop_requested()) return {};
        // Text over maxTextBytes is returned without HTML and with the last field set, as an
        // over-budget RTF run is.
        if (text.size() > budget.maxTextBytes) return {{}, false, std::move(text), true};
        std::string html = "<html><body><pre>" + HtmlEscape(text) + "</pre></body></html>";
        return {std::move(html), false, std::move(text), false};
    }
    return RtfReader(rtf, budget, std::move(stop)).Run();
}

}  // namespace platform
