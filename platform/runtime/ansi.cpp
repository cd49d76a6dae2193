#include "platform/runtime/ansi.h"

#include "platform/runtime/error.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rt {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // undecodable byte b is kept as U+DC00 + b (b >= 0x80)

// Windows-1252 for 0x80..0x9F; its five unassigned codes keep their C1 control.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at data[i], or 0 when it does not decode
// (overlong forms, surrogates and values above U+10FFFF do not).
int ValidSequenceLength(const unsigned char* d, qsizetype i, qsizetype n, char32_t& cp) {
    const unsigned char b = d[i];
    if (b < 0x80) { cp = b; return 1; }
    auto cont = [&](qsizetype k) { return i + k < n && IsContinuation(d[i + k]); };
    if (b >= 0xC2 && b <= 0xDF) {
        if (!cont(1)) return 0;
        cp = char32_t(b & 0x1F) << 6 | (d[i + 1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        const unsigned char b1 = d[i + 1];
        if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
        if (b == 0xED && b1 > 0x9F) return 0;   // a surrogate
        cp = char32_t(b & 0x0F) << 12 | char32_t(b1 & 0x3F) << 6 | (d[i + 2] & 0x3F);
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        const unsigned char b1 = d[i + 1];
        if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
        if (b == 0xF4 && b1 > 0x8F) return 0;   // above U+10FFFF
        cp = char32_t(b & 0x07) << 18 | char32_t(b1 & 0x3F) << 12 | char32_t(d[i + 2] & 0x3F) << 6 |
             (d[i + 3] & 0x3F);
        return 4;
    }
    return 0;
}

}  // namespace

QByteArray ToAnsi(const QString& text) {
    const qsizetype n = text.size();
    QByteArray out(n * 3, Qt::Uninitialized);  // no UTF-16 unit needs more than three bytes
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    qsizetype w = 0;
    const char16_t* u = reinterpret_cast<const char16_t*>(text.constData());
    auto put = [&](char32_t cp) {
        if (cp < 0x800) {
            o[w++] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        } else if (cp < 0x10000) {
            o[w++] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            o[w++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        } else {
            o[w++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            o[w++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            o[w++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        }
        o[w++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            o[w++] = static_cast<unsigned char>(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            put(QChar::surrogateToUcs4(c, u[i + 1]));
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            o[w++] = static_cast<unsigned char>(c - kEscapeBase);  // a byte kept from reading
        } else if (QChar::isSurrogate(c)) {
            o[w++] = '?';  // a lone surrogate has no encoding
        } else {
            put(c);
        }
    }
    out.truncate(w);
    return out;
}

namespace {

// The byte-keeping conversion of d[from, to) into o, one sequence at a time; returns the
// units written.
qsizetype ConvertKeepingBytes(const unsigned char* d, qsizetype from, qsizetype to, char16_t* o) {
    qsizetype w = 0;
    for (qsizetype i = from; i < to;) {
        if (d[i] < 0x80) {
            o[w++] = d[i++];
            continue;
        }
        char32_t cp = 0;
        const int len = ValidSequenceLength(d, i, to, cp);
        if (len == 0) {
            o[w++] = char16_t(kEscapeBase + d[i]);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            o[w++] = QChar::highSurrogate(cp);
            o[w++] = QChar::lowSurrogate(cp);
        } else {
            o[w++] = char16_t(cp);
        }
        i += len;
    }
    return w;
}

// The byte-keeping conversion in one pass, with runs of ASCII taken sixteen bytes at a
// time: what ConvertKeepingBytes gives for the whole of d, faster. The result never gets
// ahead of the input (no byte gives more than one unit, four bytes give two), so the
// sixteen units written for sixteen bytes that are not all ASCII fit, and the units past
// the ASCII ones are written over by the sequence that follows.
qsizetype ConvertWithAsciiRuns(const unsigned char* d, qsizetype size, char16_t* o) {
    qsizetype i = 0;
    qsizetype w = 0;
    while (i < size) {
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        while (size - i >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w + 8), _mm_unpackhi_epi8(bytes, zero));
            const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
            if (high == 0) {
                i += 16;
                w += 16;
                continue;
            }
            const int ascii = __builtin_ctz(high);
            i += ascii;
            w += ascii;
            break;
        }
        if (i >= size) break;
#endif
        // A run shorter than sixteen bytes (most names of files) a byte at a time, in a
        // loop of its own.
        while (i < size && d[i] < 0x80) o[w++] = d[i++];
        if (i >= size) break;
        char32_t cp = 0;
        const int len = ValidSequenceLength(d, i, size, cp);
        if (len == 0) {
            o[w++] = char16_t(kEscapeBase + d[i]);
            ++i;
        } else if (cp >= 0x10000) {
            o[w++] = QChar::highSurrogate(cp);
            o[w++] = QChar::lowSurrogate(cp);
            i += len;
        } else {
            o[w++] = char16_t(cp);
            i += len;
        }
    }
    return w;
}

}  // namespace

QString FromAnsiByteByByte(const char* data, qsizetype size) {
    // Every byte gives at most one UTF-16 unit except four-byte sequences, which give two
    // units for four bytes: the text never needs more units than there are bytes.
    QString out(size, Qt::Uninitialized);
    const qsizetype w = ConvertKeepingBytes(reinterpret_cast<const unsigned char*>(data), 0, size,
                                            reinterpret_cast<char16_t*>(out.data()));
    out.truncate(w);
    return out;
}

QString FromAnsi(const char* data, qsizetype size) {
    // One pass straight into the result: a byte-order mark stays, as the file holds it.
    QString out(size, Qt::Uninitialized);
    const qsizetype w = ConvertWithAsciiRuns(reinterpret_cast<const unsigned char*>(data), size,
                                             reinterpret_cast<char16_t*>(out.data()));
    out.truncate(w);
    return out;
}

QString FromAnsi(const QByteArray& bytes) { return FromAnsi(bytes.constData(), bytes.size()); }

std::string NativePath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return LiteralPath(p);
}

std::string LiteralPath(const QString& path) {
    const QByteArray bytes = ToAnsi(path);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString FromNativePath(const std::string& path) {
    return FromAnsi(path.data(), static_cast<qsizetype>(path.size()));
}

QString FromNativePath(const char* path) { return FromAnsi(path, static_cast<qsizetype>(std::strlen(path))); }

int AnsiCode(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
    if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) return u - kEscapeBase;
    for (int i = 0; i < 32; ++i) {
        if (kHigh1252[i] == u) return 0x80 + i;
    }
    return -1;
}

QChar AnsiChar(int code) {
    if (code < 0 || code > 255) Raise(5);
    if (code >= 0x80 && code <= 0x9F) return QChar(kHigh1252[code - 0x80]);
    return QChar(char16_t(code));
}

}  // namespace rt
