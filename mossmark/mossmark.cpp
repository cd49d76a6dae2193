// libmossmark: single-pass HTML text conversion over UTF-8 byte strings. Nothing here
// allocates: every function works in place or in the caller's buffer, so the cost is
// one walk over the text whatever the number of entities.
#include "mossmark/mossmark.h"

#include <cstddef>
#include <cstring>

namespace {

// Codes 128 to 159 of Windows-1252; its five unused codes keep the C1 control of the
// same number, as the text conversion of the desktop library does.
constexpr char32_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Turns one byte value into its code point: only 0x80 to 0x9F go through the table, and every
// other value up to 0xFF is returned as the same number, which is its Latin-1 code point.
char32_t From1252(unsigned code) {
    return code >= 0x80 && code <= 0x9F ? kHigh1252[code - 0x80] : char32_t(code);
}

// The UTF-8 form of a code point into out (room for 4); its length.
std::size_t EncodeUtf8(char32_t cp, char* out) {
    // The four ranges give one to four bytes; for example U+00E9 takes the two-byte branch, 0xC0 |
    // (0xE9 >> 6) giving 0xC3 and 0x80 | (0xE9 & 0x3F) giving 0xA9.
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    // No range check here: a decoded reference above 0x10FFFF is refused before it reaches this
    // point.
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// The caller's buffer: `room` bytes may be written, then the NUL. Once something does
// not fit, nothing more is written, so the output ends at a whole character.
struct Output {
    // at is the next byte to write; room is how many bytes are still free before the place of the
    // closing NUL.
    char* at;
    std::size_t room;
    // Set by the first write that does not fit; every later Put or Run then does nothing, so no
    // shorter piece can land after a gap.
    bool full = false;

    // All or nothing: n is always a whole encoded character or a whole marker, so its bytes are
    // never split.
    void Put(const char* s, std::size_t n) {
        if (full) return;
        if (n > room) {
            full = true;
            return;
        }
        std::memcpy(at, s, n);
        at += n;
        room -= n;
    }
    // A run of text copied as it is: what fits, cut back to the start of a character.
    void Run(const char* s, std::size_t n) {
        if (full || n == 0) return;
        if (n <= room) {
            std::memcpy(at, s, n);
            at += n;
            room -= n;
            return;
        }
        // k is the first byte left out; while it is a continuation byte (10xxxxxx) its character
        // straddles the cut, so k steps back to that character's lead byte. Example: room 2 and
        // "a" then C3 A9: k starts at 2 on A9, steps to 1 on C3, and only "a" is copied.
        std::size_t k = room;
        while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
        std::memcpy(at, s, k);
        at += k;
        room -= k;
        full = true;
    }
    // A code point that does not fit in full sets full and writes none of its bytes.
    void CodePoint(char32_t cp) {
        char tmp[4];
        Put(tmp, EncodeUtf8(cp, tmp));
    }
    // The NUL lands at the current position, never past the buffer's original terminator, because
    // room started as the buffer's string length.
    void End() { *at = '\0'; }
};

// length is the name's length without "&" and ";", kept so the search needs no strlen.
struct Entity {
    const char* name;
    unsigned char length;
    char32_t code;
};

// The HTML 4 named entities, sorted by their bytes (shorter first where one name begins
// another), for a binary search without allocation.
constexpr Entity kEntities[] = {
    {"AElig", 5, 0x00C6},
    {"Aacute", 6, 0x00C1},
    {"Acirc", 5, 0x00C2},
    {"Agrave", 6, 0x00C0},
    {"Alpha", 5, 0x0391},
    {"Aring", 5, 0x00C5},
    {"Atilde", 6, 0x00C3},
    {"Auml", 4, 0x00C4},
    {"Beta", 4, 0x0392},
    {"Ccedil", 6, 0x00C7},
    {"Chi", 3, 0x03A7},
    {"Dagger", 6, 0x2021},
    {"Delta", 5, 0x0394},
    {"ETH", 3, 0x00D0},
    {"Eacute", 6, 0x00C9},
    {"Ecirc", 5, 0x00CA},
    {"Egrave", 6, 0x00C8},
    {"Epsilon", 7, 0x0395},
    {"Eta", 3, 0x0397},
    {"Euml", 4, 0x00CB},
    {"Gamma", 5, 0x0393},
    {"Iacute", 6, 0x00CD},
    {"Icirc", 5, 0x00CE},
    {"Igrave", 6, 0x00CC},
    {"Iota", 4, 0x0399},
    {"Iuml", 4, 0x00CF},
    {"Kappa", 5, 0x039A},
    {"Lambda", 6, 0x039B},
    {"Mu", 2, 0x039C},
    {"Ntilde", 6, 0x00D1},
    {"Nu", 2, 0x039D},
    {"OElig", 5, 0x0152},
    {"Oacute", 6, 0x00D3},
    {"Ocirc", 5, 0x00D4},
    {"Ograve", 6, 0x00D2},
    {"Omega", 5, 0x03A9},
    {"Omicron", 7, 0x039F},
    {"Oslash", 6, 0x00D8},
    {"Otilde", 6, 0x00D5},
    {"Ouml", 4, 0x00D6},
    {"Phi", 3, 0x03A6},
    {"Pi", 2, 0x03A0},
    {"Prime", 5, 0x2033},
    {"Psi", 3, 0x03A8},
    {"Rho", 3, 0x03A1},
    {"Scaron", 6, 0x0160},
    {"Sigma", 5, 0x03A3},
    {"THORN", 5, 0x00DE},
    {"Tau", 3, 0x03A4},
    {"Theta", 5, 0x0398},
    {"Uacute", 6, 0x00DA},
    {"Ucirc", 5, 0x00DB},
    {"Ugrave", 6, 0x00D9},
    {"Upsilon", 7, 0x03A5},
    {"Uuml", 4, 0x00DC},
    {"Xi", 2, 0x039E},
    {"Yacute", 6, 0x00DD},
    {"Yuml", 4, 0x0178},
    {"Zeta", 4, 0x0396},
    {"aacute", 6, 0x00E1},
    {"acirc", 5, 0x00E2},
    {"acute", 5, 0x00B4},
    {"aelig", 5, 0x00E6},
    {"agrave", 6, 0x00E0},
    {"alefsym", 7, 0x2135},
    {"alpha", 5, 0x03B1},
    {"amp", 3, 0x0026},
    {"and", 3, 0x2227},
    {"ang", 3, 0x2220},
    {"aring", 5, 0x00E5},
    {"asymp", 5, 0x2248},
    {"atilde", 6, 0x00E3},
    {"auml", 4, 0x00E4},
    {"bdquo", 5, 0x201E},
    {"beta", 4, 0x03B2},
    {"brvbar", 6, 0x00A6},
    {"bull", 4, 0x2022},
    {"cap", 3, 0x2229},
    {"ccedil", 6, 0x00E7},
    {"cedil", 5, 0x00B8},
    {"cent", 4, 0x00A2},
    {"chi", 3, 0x03C7},
    {"circ", 4, 0x02C6},
    {"clubs", 5, 0x2663},
    {"cong", 4, 0x2245},
    {"copy", 4, 0x00A9},
    {"crarr", 5, 0x21B5},
    {"cup", 3, 0x222A},
    {"curren", 6, 0x00A4},
    {"dArr", 4, 0x21D3},
    {"dagger", 6, 0x2020},
    {"darr", 4, 0x2193},
    {"deg", 3, 0x00B0},
    {"delta", 5, 0x03B4},
    {"diams", 5, 0x2666},
    {"divide", 6, 0x00F7},
    {"eacute", 6, 0x00E9},
    {"ecirc", 5, 0x00EA},
    {"egrave", 6, 0x00E8},
    {"empty", 5, 0x2205},
    {"emsp", 4, 0x2003},
    {"ensp", 4, 0x2002},
    {"epsilon", 7, 0x03B5},
    {"equiv", 5, 0x2261},
    {"eta", 3, 0x03B7},
    {"eth", 3, 0x00F0},
    {"euml", 4, 0x00EB},
    {"euro", 4, 0x20AC},
    {"exist", 5, 0x2203},
    {"fnof", 4, 0x0192},
    {"forall", 6, 0x2200},
    {"frac12", 6, 0x00BD},
    {"frac14", 6, 0x00BC},
    {"frac34", 6, 0x00BE},
    {"frasl", 5, 0x2044},
    {"gamma", 5, 0x03B3},
    {"ge", 2, 0x2265},
    {"gt", 2, 0x003E},
    {"hArr", 4, 0x21D4},
    {"harr", 4, 0x2194},
    {"hearts", 6, 0x2665},
    {"hellip", 6, 0x2026},
    {"iacute", 6, 0x00ED},
    {"icirc", 5, 0x00EE},
    {"iexcl", 5, 0x00A1},
    {"igrave", 6, 0x00EC},
    {"image", 5, 0x2111},
    {"infin", 5, 0x221E},
    {"int", 3, 0x222B},
    {"iota", 4, 0x03B9},
    {"iquest", 6, 0x00BF},
    {"isin", 4, 0x2208},
    {"iuml", 4, 0x00EF},
    {"kappa", 5, 0x03BA},
    {"lArr", 4, 0x21D0},
    {"lambda", 6, 0x03BB},
    {"lang", 4, 0x2329},
    {"laquo", 5, 0x00AB},
    {"larr", 4, 0x2190},
    {"lceil", 5, 0x2308},
    {"ldquo", 5, 0x201C},
    {"le", 2, 0x2264},
    {"lfloor", 6, 0x230A},
    {"lowast", 6, 0x2217},
    {"loz", 3, 0x25CA},
    {"lrm", 3, 0x200E},
    {"lsaquo", 6, 0x2039},
    {"lsquo", 5, 0x2018},
    {"lt", 2, 0x003C},
    {"macr", 4, 0x00AF},
    {"mdash", 5, 0x2014},
    {"micro", 5, 0x00B5},
    {"middot", 6, 0x00B7},
    {"minus", 5, 0x2212},
    {"mu", 2, 0x03BC},
    {"nabla", 5, 0x2207},
    {"nbsp", 4, 0x00A0},
    {"ndash", 5, 0x2013},
    {"ne", 2, 0x2260},
    {"ni", 2, 0x220B},
    {"not", 3, 0x00AC},
    {"notin", 5, 0x2209},
    {"nsub", 4, 0x2284},
    {"ntilde", 6, 0x00F1},
    {"nu", 2, 0x03BD},
    {"oacute", 6, 0x00F3},
    {"ocirc", 5, 0x00F4},
    {"oelig", 5, 0x0153},
    {"ograve", 6, 0x00F2},
    {"oline", 5, 0x203E},
    {"omega", 5, 0x03C9},
    {"omicron", 7, 0x03BF},
    {"oplus", 5, 0x2295},
    {"or", 2, 0x2228},
    {"ordf", 4, 0x00AA},
    {"ordm", 4, 0x00BA},
    {"oslash", 6, 0x00F8},
    {"otilde", 6, 0x00F5},
    {"otimes", 6, 0x2297},
    {"ouml", 4, 0x00F6},
    {"para", 4, 0x00B6},
    {"part", 4, 0x2202},
    {"permil", 6, 0x2030},
    {"perp", 4, 0x22A5},
    {"phi", 3, 0x03C6},
    {"pi", 2, 0x03C0},
    {"piv", 3, 0x03D6},
    {"plusmn", 6, 0x00B1},
    {"pound", 5, 0x00A3},
    {"prime", 5, 0x2032},
    {"prod", 4, 0x220F},
    {"prop", 4, 0x221D},
    {"psi", 3, 0x03C8},
    {"quot", 4, 0x0022},
    {"rArr", 4, 0x21D2},
    {"radic", 5, 0x221A},
    {"rang", 4, 0x232A},
    {"raquo", 5, 0x00BB},
    {"rarr", 4, 0x2192},
    {"rceil", 5, 0x2309},
    {"rdquo", 5, 0x201D},
    {"real", 4, 0x211C},
    {"reg", 3, 0x00AE},
    {"rfloor", 6, 0x230B},
    {"rho", 3, 0x03C1},
    {"rlm", 3, 0x200F},
    {"rsaquo", 6, 0x203A},
    {"rsquo", 5, 0x2019},
    {"sbquo", 5, 0x201A},
    {"scaron", 6, 0x0161},
    {"sdot", 4, 0x22C5},
    {"sect", 4, 0x00A7},
    {"shy", 3, 0x00AD},
    {"sigma", 5, 0x03C3},
    {"sigmaf", 6, 0x03C2},
    {"sim", 3, 0x223C},
    {"spades", 6, 0x2660},
    {"sub", 3, 0x2282},
    {"sube", 4, 0x2286},
    {"sum", 3, 0x2211},
    {"sup", 3, 0x2283},
    {"sup1", 4, 0x00B9},
    {"sup2", 4, 0x00B2},
    {"sup3", 4, 0x00B3},
    {"supe", 4, 0x2287},
    {"szlig", 5, 0x00DF},
    {"tau", 3, 0x03C4},
    {"there4", 6, 0x2234},
    {"theta", 5, 0x03B8},
    {"thetasym", 8, 0x03D1},
    {"thinsp", 6, 0x2009},
    {"thorn", 5, 0x00FE},
    {"tilde", 5, 0x02DC},
    {"times", 5, 0x00D7},
    {"trade", 5, 0x2122},
    {"uArr", 4, 0x21D1},
    {"uacute", 6, 0x00FA},
    {"uarr", 4, 0x2191},
    {"ucirc", 5, 0x00FB},
    {"ugrave", 6, 0x00F9},
    {"uml", 3, 0x00A8},
    {"upsih", 5, 0x03D2},
    {"upsilon", 7, 0x03C5},
    {"uuml", 4, 0x00FC},
    {"weierp", 6, 0x2118},
    {"xi", 2, 0x03BE},
    {"yacute", 6, 0x00FD},
    {"yen", 3, 0x00A5},
    {"yuml", 4, 0x00FF},
    {"zeta", 4, 0x03B6},
    {"zwj", 3, 0x200D},
    {"zwnj", 4, 0x200C},
};
constexpr std::size_t kEntityCount = sizeof(kEntities) / sizeof(kEntities[0]);
// The length of the longest name in the table; a longer name is refused without a search.
constexpr std::size_t kLongestName = 8;

// Binary search in byte order: the common prefix is compared with memcmp and, on a tie, the
// shorter name sorts first, which is the order the table is kept in. Case matters, so "Auml" and
// "auml" are separate entries and "AMP" is not found.
const Entity* FindEntity(const char* name, std::size_t n) {
    std::size_t lo = 0, hi = kEntityCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const Entity& e = kEntities[mid];
        const std::size_t common = n < e.length ? n : e.length;
        int c = std::memcmp(e.name, name, common);
        // Example: searching "sup1" against "sup", the three common bytes tie, then 3 - 4 is
        // negative, so the search moves right past "sup".
        if (c == 0) c = int(e.length) - int(n);
        if (c == 0) return &e;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

bool IsAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// -1 marks a byte that is not a hex digit, which ends the digit loop of a numeric reference.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reference that begins at amp ("&..."): true with its character and its length
// when it is one this library decodes.
bool DecodeReference(const char* amp, char32_t& cp, std::size_t& length) {
    const char* p = amp + 1;
    // The numeric form is "&#" with decimal digits, or "&#x" or "&#X" with hex digits, and the
    // digits must be followed by ";".
    if (*p == '#') {
        ++p;
        const bool hex = *p == 'x' || *p == 'X';
        if (hex) ++p;
        const char* digits = p;
        unsigned long value = 0;
        bool tooBig = false;
        // Digits are still consumed after the value passes 0x10FFFF, so the whole run is stepped
        // over before the check refuses it; accumulation stops at that point, so value cannot
        // overflow however long the run.
        for (;; ++p) {
            const int d = hex ? HexValue(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (d < 0) break;
            if (!tooBig) {
                value = value * (hex ? 16 : 10) + unsigned(d);
                if (value > 0x10FFFF) tooBig = true;
            }
        }
        // Refused: no digits, no ";" after them, a value above 0x10FFFF, or zero; the caller then
        // copies the "&" as text.
        if (p == digits || *p != ';' || tooBig || value == 0) return false;
        if (value >= 0xD800 && value <= 0xDFFF) return false;
        // Values up to 0xFF are read as Windows-1252 codes, so "&#150;" gives the table's entry
        // for 150; larger values are taken as Unicode code points.
        cp = value <= 0xFF ? From1252(unsigned(value)) : char32_t(value);
        // The length runs from "&" through ";": "&#x41;" is 6 bytes and yields 'A'.
        length = std::size_t(p + 1 - amp);
        return true;
    }
    const char* name = p;
    while (std::size_t(p - name) <= kLongestName && IsAsciiAlnum(*p)) ++p;
    // The scan reads at most one letter past kLongestName, so a nine-letter name stops the loop
    // and is refused instead of being matched on its first eight; names are ASCII letters and
    // digits only.
    const std::size_t n = std::size_t(p - name);
    if (n == 0 || n > kLongestName || *p != ';') return false;
    const Entity* e = FindEntity(name, n);
    if (!e) return false;
    // The encoder writes every blank as "&nbsp;": it comes back as a blank.
    cp = e->code == 0xA0 ? char32_t(' ') : e->code;
    // The name plus "&" and ";": "&amp;" is 5 bytes.
    length = n + 2;
    return true;
}

// The UTF-8 form of a Windows-1252 code.
std::size_t CodeSequence(uint8_t code, char* out) { return EncodeUtf8(From1252(code), out); }

// lowerPrefix must be lowercase, since only the text is folded. The text's NUL never equals a
// prefix character, so a shorter text ends the loop without being read past.
bool StartsNoCase(const char* s, const char* lowerPrefix) {
    for (; *lowerPrefix; ++s, ++lowerPrefix) {
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *lowerPrefix) return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Decodes the references of text into buffer and leaves text itself unchanged. The room is
// strlen(buffer), so the caller fills buffer with as many non-NUL bytes as the result may take;
// the result replaces them and is NUL-terminated. It returns 0 in every case, and with a null
// pointer buffer is not touched.
int32_t cHtmlToChar(char* text, char* buffer) {
    if (!text || !buffer) return 0;
    Output out{buffer, std::strlen(buffer)};
    const char* p = text;
    while (!out.full) {
        // The text between one "&" and the next is copied as a whole run; only each "&" is
        // examined.
        const char* amp = std::strchr(p, '&');
        if (!amp) {
            out.Run(p, std::strlen(p));
            break;
        }
        out.Run(p, std::size_t(amp - p));
        char32_t cp = 0;
        std::size_t length = 0;
        if (DecodeReference(amp, cp, length)) {
            out.CodePoint(cp);
            p = amp + length;
        } else {
            // An "&" that starts no known reference is kept and scanning goes on right after it:
            // "&&amp;" gives "&&", and "&foo;" stays as it is.
            out.Run(amp, 1);
            p = amp + 1;
        }
    }
    out.End();
    return 0;
}

// Removes tags and comments in place; the result is never longer than the text, so w never passes
// r. Example: "a<b>c<!-- x -->d" becomes "acd".
int32_t cStripHTML(char* text) {
    if (!text) return 0;
    char* w = text;
    const char* r = text;
    while (*r) {
        if (*r != '<') {
            *w++ = *r++;
            continue;
        }
        const char* end = nullptr;
        std::size_t endLength = 1;
        if (std::strncmp(r, "<!--", 4) == 0) {
            end = std::strstr(r + 4, "-->");
            endLength = 3;
        } else {
            // An ordinary tag ends at the first ">" after it, inside quotes or not.
            end = std::strchr(r + 1, '>');
        }
        if (!end) {
            // No end to this tag: the rest is text.
            const std::size_t n = std::strlen(r);
            // memmove because w and r point into the same string and the two ranges may overlap.
            std::memmove(w, r, n);
            w += n;
            break;
        }
        r = end + endLength;
    }
    *w = '\0';
    return 0;
}

// Deletes, in place, every occurrence of a Windows-1252 code written as its UTF-8 sequence: 0xE9
// is searched as C3 A9, and a code below 0x80 as its single byte. Code 0 returns with the text
// unchanged.
int32_t cRemoveChar(char* text, uint8_t code) {
    if (!text || code == 0) return 0;
    char seq[4];
    const std::size_t n = CodeSequence(code, seq);
    char* w = text;
    const char* r = text;
    while (*r) {
        // Checking the first byte before strncmp keeps the usual case cheap; a match skips the
        // whole sequence, so no piece of the character is left behind.
        if (*r == seq[0] && std::strncmp(r, seq, n) == 0) {
            r += n;
            continue;
        }
        *w++ = *r++;
    }
    *w = '\0';
    return 0;
}

// The same match as cRemoveChar, writing put's sequence instead; with find 0xE9 (2 bytes) and put
// 'e' (1 byte) each match shortens the text by one byte, while the opposite pair is refused and
// the text is left unchanged.
int32_t cReplace(char* text, uint8_t find, uint8_t put) {
    if (!text || find == 0) return 0;
    char f[4], q[4];
    const std::size_t nf = CodeSequence(find, f);
    const std::size_t nq = CodeSequence(put, q);
    if (nq > nf) return 0;  // in place the text cannot grow
    char* w = text;
    const char* r = text;
    while (*r) {
        if (*r == f[0] && std::strncmp(r, f, nf) == 0) {
            std::memcpy(w, q, nq);
            w += nq;
            r += nf;
            continue;
        }
        *w++ = *r++;
    }
    *w = '\0';
    return 0;
}

// Writes text into buffer, under the same room rule as cHtmlToChar, with the b, strong, i, em and
// u tags turned into bracket markers; any other "<" is copied and scanning goes on after it, so
// other tags pass through as text.
int32_t cConvertKnownFormatting(char* text, char* buffer) {
    if (!text || !buffer) return 0;
    static constexpr struct {
        const char* tag;
        const char* marker;
    } kKnown[] = {
        {"<b>", "[b]"},   {"</b>", "[/b]"},   {"<strong>", "[b]"}, {"</strong>", "[/b]"},
        {"<i>", "[i]"},   {"</i>", "[/i]"},   {"<em>", "[i]"},     {"</em>", "[/i]"},
        {"<u>", "[u]"},   {"</u>", "[/u]"},
    };
    Output out{buffer, std::strlen(buffer)};
    const char* p = text;
    while (!out.full) {
        const char* lt = std::strchr(p, '<');
        if (!lt) {
            out.Run(p, std::strlen(p));
            break;
        }
        out.Run(p, std::size_t(lt - p));
        p = lt;
        bool known = false;
        for (const auto& k : kKnown) {
            // Each tag includes its ">" and is matched in any case: "<B>" matches, while "<b
            // class=x>" and "<br>" do not.
            if (StartsNoCase(p, k.tag)) {
                // Put rather than Run: a marker that does not fit is dropped whole and ends the
                // output there.
                out.Put(k.marker, std::strlen(k.marker));
                p += std::strlen(k.tag);
                known = true;
                break;
            }
        }
        if (!known) {
            out.Run(p, 1);
            ++p;
        }
    }
    out.End();
    return 0;
}

// Writes text into buffer with leading and trailing spaces dropped and each run of spaces cut to
// one, so "  a   b  " becomes "a b". Only ' ' counts here; tabs and line breaks are kept as they
// are.
int32_t cRemoveExtraSpaces(char* text, char* buffer) {
    if (!text || !buffer) return 0;
    Output out{buffer, std::strlen(buffer)};
    const char* p = text;
    while (*p == ' ') ++p;
    while (*p && !out.full) {
        const char* blank = std::strchr(p, ' ');
        if (!blank) {
            out.Run(p, std::strlen(p));
            break;
        }
        out.Run(p, std::size_t(blank - p));
        while (*blank == ' ') ++blank;
        // A space is written only when more text follows the run, which is what drops the trailing
        // spaces.
        if (*blank) out.Put(" ", 1);
        p = blank;
    }
    out.End();
    return 0;
}

// Counts maximal runs of bytes that are not space, tab, CR or LF: "a  b\tc\n" gives 3, and an
// empty or null text gives 0. Every byte of a multibyte UTF-8 character counts as part of a word.
int32_t cWordCount(char* text) {
    if (!text) return 0;
    int32_t words = 0;
    bool inWord = false;
    for (const char* p = text; *p; ++p) {
        const bool space = *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n';
        // A word is counted at its first byte, where the byte before it was a separator or there
        // was none.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return words;
}

}  // extern "C"
