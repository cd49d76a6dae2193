/*
 * Builds a RIFF wave file in memory from a WaveShape: a 440 Hz sine at amplitude 0.05 as samples,
 * then a "fmt " chunk, an optional odd-sized "LIST" chunk and the "data" chunk, all inside a
 * "RIFF" header. WriteWave stores those bytes at a path and silently does nothing if the file
 * cannot be opened.
 */
#pragma once
// Wave files written by the sound tests (header only).
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cmath>
#include <cstring>
#include <cstdint>

namespace testing_support {

struct WaveShape {
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    int formatTag = 1;         // 1 PCM, 3 float, 0xFFFE extensible
    double seconds = 0.2;
    bool chunkBeforeData = false;  // an odd-sized "LIST" chunk between "fmt " and "data"
};

// Writes least significant byte first; 0x1234 with 2 bytes gives 34 12.
inline void PutLe(QByteArray& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A RIFF wave file holding a quiet tone of the given shape.
inline QByteArray WaveBytes(const WaveShape& s) {
    // With the defaults, frameBytes is 1*16/8 = 2 and frames is 0.2*8000 = 1600, giving 3200 data
    // bytes.
    const int frameBytes = s.channels * s.bits / 8;
    const int frames = static_cast<int>(s.seconds * s.rate);
    QByteArray data;
    data.reserve(frames * frameBytes);
    for (int f = 0; f < frames; ++f) {
        const double v = 0.05 * std::sin(2 * 3.14159265 * 440.0 * f / s.rate);
        for (int c = 0; c < s.channels; ++c) {
            // Tag 3 stores each sample as the 4-byte bit pattern of a float.
            if (s.formatTag == 3) {
                const float x = static_cast<float>(v);
                uint32_t u;
                std::memcpy(&u, &x, 4);
                PutLe(data, u, 4);
            } else if (s.bits == 8) {
                // 8-bit samples are unsigned around 128; the ±0.05 swing stays between about 121
                // and 134.
                PutLe(data, static_cast<uint32_t>(128 + v * 127), 1);
            } else {
                // For 16 bits the scale is 32767, so a peak of 0.05 is 1638; negative values keep
                // their two's-complement low bytes.
                const auto x = static_cast<int32_t>(v * ((1u << (s.bits - 1)) - 1));
                PutLe(data, static_cast<uint32_t>(x), s.bits / 8);
            }
        }
    }
    QByteArray fmt;
    const bool extensible = s.formatTag == 0xFFFE;
    PutLe(fmt, static_cast<uint32_t>(s.formatTag), 2);
    PutLe(fmt, static_cast<uint32_t>(s.channels), 2);
    PutLe(fmt, static_cast<uint32_t>(s.rate), 4);
    // The byte rate is rate*frameBytes, 8000*2 = 16000 with the defaults.
    PutLe(fmt, static_cast<uint32_t>(s.rate * frameBytes), 4);
    PutLe(fmt, static_cast<uint32_t>(frameBytes), 2);
    PutLe(fmt, static_cast<uint32_t>(s.bits), 2);
    if (extensible) {
        // 22 counts the bytes that follow: 2, 4 and 2 from these calls plus 14 from the fixed
        // string, making the chunk 40 bytes instead of 16.
        PutLe(fmt, 22, 2);
        PutLe(fmt, static_cast<uint32_t>(s.bits), 2);
        PutLe(fmt, 0, 4);
        PutLe(fmt, 1, 2);  // PCM
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    QByteArray body = "WAVE";
    body += "fmt ";
    PutLe(body, static_cast<uint32_t>(fmt.size()), 4);
    body += fmt;
    if (s.chunkBeforeData) {
        body += "LIST";
        // The size, 5, leaves out the pad byte that follows.
        PutLe(body, 5, 4);
        body += QByteArray("INFOx", 5);
        body += '\0';  // the pad byte of an odd chunk
    }
    body += "data";
    PutLe(body, static_cast<uint32_t>(data.size()), 4);
    body += data;
    QByteArray file = "RIFF";
    // The RIFF size is the body's length, which is the file length minus 8.
    PutLe(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

inline void WriteWave(const QString& path, const WaveShape& shape) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(WaveBytes(shape));
}

}  // namespace testing_support
