#include "platform/winmm/winmm.h"

#include "platform/runtime/ansi.h"
#include "platform/runtime/paths.h"
#include "platform/win32/drives.h"

#include <alsa/asoundlib.h>

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win32 {

namespace {

using Clock = std::chrono::steady_clock;

// ALSA reports what it cannot do on stderr by default; here a failure is a result.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    static const bool done = [] {
        snd_lib_error_set_handler(QuietAlsa);
        return true;
    }();
    (void)done;
}

QString& deviceName() {
    static QString name = QStringLiteral("default");
    return name;
}

std::function<UINT()>& countSeam() {
    static std::function<UINT()> seam;
    return seam;
}

// --- Wave files -------------------------------------------------------------------

// A wave file opened for playing: its format and where its samples lie. The samples are
// read while they play, block by block, so a long file costs neither the caller's time
// nor memory.
// How the file holds its samples. Compressed ones are decoded to 16-bit PCM as they are
// read: the device would otherwise get bytes it takes for some other format (or noise).
enum class Coding { Pcm, MuLaw, ALaw, ImaAdpcm, MsAdpcm };

struct Wave {
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;  // what the device gets
    Coding coding = Coding::Pcm;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned frameBytes = 0;  // of a frame as the device gets it
    unsigned unitBytes = 0;   // the file's smallest whole piece: a frame, or an ADPCM block
    unsigned unitFrames = 1;  // the frames such a piece holds
    std::vector<std::pair<int, int>> coefficients;  // MS ADPCM predictors
    int fd = -1;
    int64_t dataAt = 0;     // the file offset of the first sample
    int64_t dataBytes = 0;  // whole frames only
    int64_t frames = 0;

    Wave() = default;
    Wave(Wave&& other) noexcept { *this = std::move(other); }
    Wave& operator=(Wave&& other) noexcept {
        std::swap(format, other.format);
        std::swap(coding, other.coding);
        std::swap(channels, other.channels);
        std::swap(rate, other.rate);
        std::swap(frameBytes, other.frameBytes);
        std::swap(unitBytes, other.unitBytes);
        std::swap(unitFrames, other.unitFrames);
        std::swap(coefficients, other.coefficients);
        std::swap(fd, other.fd);
        std::swap(dataAt, other.dataAt);
        std::swap(dataBytes, other.dataBytes);
        std::swap(frames, other.frames);
        return *this;
    }
    Wave(const Wave&) = delete;
    Wave& operator=(const Wave&) = delete;
    ~Wave() {
        if (fd >= 0) ::close(fd);
    }
};

uint32_t le32(const char* p) {
    return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24;
}
uint16_t le16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

snd_pcm_format_t formatOf(unsigned tag, unsigned bits) {
    if (tag == 1) {
        switch (bits) {
        case 8: return SND_PCM_FORMAT_U8;
        case 16: return SND_PCM_FORMAT_S16_LE;
        case 24: return SND_PCM_FORMAT_S24_3LE;
        case 32: return SND_PCM_FORMAT_S32_LE;
        default: return SND_PCM_FORMAT_UNKNOWN;
        }
    }
    if (tag == 3 && bits == 32) return SND_PCM_FORMAT_FLOAT_LE;
    if (tag == 3 && bits == 64) return SND_PCM_FORMAT_FLOAT64_LE;
    return SND_PCM_FORMAT_UNKNOWN;
}

int16_t clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

int16_t muLaw(uint8_t u) {
    u = static_cast<uint8_t>(~u);
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

int16_t aLaw(uint8_t a) {
    a ^= 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0) t += 8;
    else t = (t + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? t : -t);
}

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One IMA ADPCM block: per channel a 4-byte head (the first sample, the step index), then
// 4 bytes per channel in turn, 8 samples each, low nibble first. The frames it held.
size_t decodeIma(const uint8_t* in, size_t bytes, unsigned channels, int16_t* out) {
    if (bytes < 4u * channels) return 0;
    std::vector<int> sample(channels), index(channels);
    for (unsigned c = 0; c < channels; ++c) {
        sample[c] = static_cast<int16_t>(in[4 * c] | in[4 * c + 1] << 8);
        index[c] = std::clamp<int>(in[4 * c + 2], 0, 88);
        out[c] = static_cast<int16_t>(sample[c]);
    }
    size_t frames = 1;
    const size_t groups = (bytes - 4u * channels) / (4u * channels);
    const uint8_t* p = in + 4u * channels;
    for (size_t g = 0; g < groups; ++g) {
        for (unsigned c = 0; c < channels; ++c) {
            for (int i = 0; i < 8; ++i) {
                const int nibble = (p[i / 2] >> ((i & 1) * 4)) & 0x0F;
                const int step = kImaSteps[index[c]];
                int diff = step >> 3;
                if (nibble & 1) diff += step >> 2;
                if (nibble & 2) diff += step >> 1;
                if (nibble & 4) diff += step;
                sample[c] = clamp16((nibble & 8) ? sample[c] - diff : sample[c] + diff);
                index[c] = std::clamp(index[c] + kImaIndexMoves[nibble], 0, 88);
                out[(frames + i) * channels + c] = static_cast<int16_t>(sample[c]);
            }
            p += 4;
        }
        frames += 8;
    }
    return frames;
}

constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// One MS ADPCM block: per channel the predictor, the step, the second and the first
// sample (each field for all channels in turn), then a nibble a sample, high nibble first.
size_t decodeMs(const uint8_t* in, size_t bytes, unsigned channels, const std::vector<std::pair<int, int>>& coefs,
                int16_t* out) {
    if (bytes < 7u * channels) return 0;
    const auto word = [&](size_t at) { return static_cast<int16_t>(in[at] | in[at + 1] << 8); };
    std::vector<int> c1(channels), c2(channels), delta(channels), s1(channels), s2(channels);
    for (unsigned c = 0; c < channels; ++c) {
        const unsigned predictor = std::min<unsigned>(in[c], static_cast<unsigned>(coefs.size() - 1));
        c1[c] = coefs[predictor].first;
        c2[c] = coefs[predictor].second;
        delta[c] = word(channels + 2u * c);
        s1[c] = word(3u * channels + 2u * c);
        s2[c] = word(5u * channels + 2u * c);
        out[c] = static_cast<int16_t>(s2[c]);
        out[channels + c] = static_cast<int16_t>(s1[c]);
    }
    size_t at = 7u * channels;
    size_t n = 0;  // samples after the head
    for (; at < bytes; ++at) {
        for (int half = 0; half < 2; ++half) {
            const unsigned c = static_cast<unsigned>(n % channels);
            const int nibble = half == 0 ? in[at] >> 4 : in[at] & 0x0F;
            const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            const int predicted = (s1[c] * c1[c] + s2[c] * c2[c]) / 256 + signedNibble * delta[c];
            s2[c] = s1[c];
            s1[c] = clamp16(predicted);
            // The step grows by at most 3 a sample: bounded, so that no file overflows it.
            delta[c] = std::clamp(kMsAdaptation[nibble] * delta[c] / 256, 16, 1 << 20);
            out[2 * channels + n] = static_cast<int16_t>(s1[c]);
            ++n;
        }
    }
    return 2 + n / channels;
}

// The file's bytes as the device gets them; the frames they made.
size_t decode(const Wave& wave, const char* in, size_t bytes, std::vector<char>& out) {
    const auto* u = reinterpret_cast<const uint8_t*>(in);
    switch (wave.coding) {
    case Coding::Pcm:
        out.assign(in, in + bytes);
        return bytes / wave.frameBytes;
    case Coding::MuLaw:
    case Coding::ALaw: {
        out.resize(bytes * 2);
        auto* o = reinterpret_cast<int16_t*>(out.data());
        for (size_t i = 0; i < bytes; ++i) o[i] = wave.coding == Coding::MuLaw ? muLaw(u[i]) : aLaw(u[i]);
        return bytes / wave.channels;
    }
    case Coding::ImaAdpcm:
    case Coding::MsAdpcm: {
        out.resize(((bytes + wave.unitBytes - 1) / wave.unitBytes) * wave.unitFrames * wave.frameBytes);
        auto* o = reinterpret_cast<int16_t*>(out.data());
        size_t frames = 0;
        for (size_t at = 0; at < bytes; at += wave.unitBytes) {
            const size_t piece = std::min<size_t>(wave.unitBytes, bytes - at);
            const size_t made = wave.coding == Coding::ImaAdpcm
                                    ? decodeIma(u + at, piece, wave.channels, o + frames * wave.channels)
                                    : decodeMs(u + at, piece, wave.channels, wave.coefficients, o + frames * wave.channels);
            frames += std::min<size_t>(made, wave.unitFrames);
            if (piece < wave.unitBytes) break;
        }
        out.resize(frames * wave.frameBytes);
        return frames;
    }
    }
    return 0;
}

// The frames a block cut short at the end of the file still holds.
int64_t framesOfPart(const Wave& wave, int64_t bytes) {
    const int64_t ch = wave.channels;
    if (wave.coding == Coding::ImaAdpcm) return bytes < 4 * ch ? 0 : 1 + (bytes - 4 * ch) / (4 * ch) * 8;
    if (wave.coding == Coding::MsAdpcm) return bytes < 7 * ch ? 0 : 2 + (bytes - 7 * ch) * 2 / ch;
    return 0;
}

// Reads up to `length` bytes at `offset`; the count read (short at the end of the file),
// or -1 when the read fails.
ssize_t ReadAt(int fd, char* into, size_t length, int64_t offset) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, into + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// The chunks looked at before the samples: real files have a handful; a file of
// nothing but empty chunks must not keep the caller reading.
constexpr int kMostChunksBeforeData = 4096;

// RIFF "WAVE" with a "fmt " chunk before its "data" chunk; other chunks are skipped
// (each padded to an even size). A data chunk longer than the file plays what is there.
bool ParseWave(Wave& wave, int64_t size) {
    char head[40];
    if (size < 12 || ReadAt(wave.fd, head, 12, 0) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    int64_t at = 12;
    for (int chunks = 0; at + 8 <= size && chunks < kMostChunksBeforeData; ++chunks) {
        if (ReadAt(wave.fd, head, 8, at) != 8) return false;
        const int64_t length = le32(head + 4);
        const int64_t body = at + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            if (length < 16 || body + 16 > size) return false;
            // Room for an MS ADPCM head with its predictor table.
            constexpr int64_t kMostFormatBytes = 22 + 4 * 256;
            const size_t wanted = static_cast<size_t>(std::min<int64_t>({length, kMostFormatBytes, size - body}));
            std::vector<char> fmtBytes(kMostFormatBytes, '\0');
            const char* fmt = fmtBytes.data();
            if (ReadAt(wave.fd, fmtBytes.data(), wanted, body) != static_cast<ssize_t>(wanted)) return false;
            unsigned tag = le16(fmt);
            wave.channels = le16(fmt + 2);
            wave.rate = le32(fmt + 4);
            const unsigned blockAlign = le16(fmt + 12);
            const unsigned bits = le16(fmt + 14);
            const unsigned extra = wanted >= 18 ? le16(fmt + 16) : 0;  // bytes after the common head
            // The extensible form names its real format in the first two bytes of its GUID.
            if (tag == 0xFFFE && length >= 40 && body + 26 <= size) tag = le16(fmt + 24);
            if (wave.channels == 0 || wave.channels > 32 || wave.rate == 0) return false;
            wave.coding = Coding::Pcm;
            wave.format = formatOf(tag, bits);
            wave.frameBytes = wave.channels * (bits / 8);
            wave.unitBytes = wave.frameBytes;
            wave.unitFrames = 1;
            if (tag == 7 || tag == 6) {  // G.711 mu-law and A-law, 8 bits a sample
                if (bits != 8) return false;
                wave.coding = tag == 7 ? Coding::MuLaw : Coding::ALaw;
                wave.unitBytes = wave.channels;
            } else if (tag == 0x11 || tag == 2) {  // IMA and MS ADPCM, 4 bits a sample
                if (bits != 4 || wave.channels > 2) return false;
                const bool ima = tag == 0x11;
                const unsigned head = (ima ? 4u : 7u) * wave.channels;
                if (blockAlign <= head || (ima && (blockAlign - head) % (4u * wave.channels) != 0)) return false;
                wave.coding = ima ? Coding::ImaAdpcm : Coding::MsAdpcm;
                wave.unitBytes = blockAlign;
                wave.unitFrames = ima ? 1 + (blockAlign - head) / (4u * wave.channels) * 8
                                      : 2 + (blockAlign - head) * 2 / wave.channels;
                // The block's frame count, where the head gives one, must be the one it holds.
                if (extra >= 2 && wanted >= 20 && le16(fmt + 18) != wave.unitFrames) return false;
                if (!ima) {
                    const unsigned count = extra >= 4 && wanted >= 22 ? le16(fmt + 20) : 0;
                    if (count == 0 || count > 256 || extra < 4 + 4 * count || wanted < 22 + 4 * count) return false;
                    wave.coefficients.clear();
                    for (unsigned i = 0; i < count; ++i)
                        wave.coefficients.emplace_back(static_cast<int16_t>(le16(fmt + 22 + 4 * i)),
                                                       static_cast<int16_t>(le16(fmt + 24 + 4 * i)));
                }
            } else {
                if (wave.format == SND_PCM_FORMAT_UNKNOWN) return false;
                if (blockAlign != 0 && blockAlign != wave.frameBytes) return false;
            }
            if (wave.coding != Coding::Pcm) {
                wave.format = SND_PCM_FORMAT_S16_LE;
                wave.frameBytes = wave.channels * 2;
            }
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return false;
            const int64_t available = std::min(length, size - body);
            wave.dataAt = body;
            const int64_t whole = available / wave.unitBytes;
            const int64_t part = framesOfPart(wave, available % wave.unitBytes);
            wave.dataBytes = whole * wave.unitBytes + (part > 0 ? available % wave.unitBytes : 0);
            wave.frames = whole * wave.unitFrames + part;
            return true;
        }
        at = body + length + (length & 1);
    }
    return false;
}

// Opens the file without waiting on it and takes only a regular file: a named pipe
// would wait for a writer for ever, a device such as /dev/zero never ends.
std::optional<Wave> OpenWave(const QString& name) {
    const QString existing = rt::ResolveExistingPath(MapDrivePath(name));
    if (existing.isEmpty()) return std::nullopt;
    Wave wave;
    wave.fd = ::open(rt::NativePath(existing).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (wave.fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(wave.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (!ParseWave(wave, st.st_size)) return std::nullopt;
    return wave;
}

// --- Playback ---------------------------------------------------------------------

// What the worker reads of the file at a time.
constexpr snd_pcm_sframes_t kBlockBytes = 64 * 1024;

struct Player {
    snd_pcm_t* pcm = nullptr;
    Wave wave;
    snd_pcm_uframes_t bufferFrames = 0;
    int wake = -1;  // an eventfd that ends the worker's waits at once
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread worker;

    ~Player() {
        if (wake >= 0) ::close(wake);
        if (pcm) snd_pcm_close(pcm);
    }

    // Waits for the device (when given) or the stop, at most `ms` milliseconds.
    void wait(int ms, bool forDevice) {
        std::vector<pollfd> fds;
        if (forDevice) {
            const int n = snd_pcm_poll_descriptors_count(pcm);
            if (n > 0) {
                fds.resize(static_cast<size_t>(n));
                snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(n));
            }
        }
        fds.push_back(pollfd{wake, POLLIN, 0});
        ::poll(fds.data(), fds.size(), std::max(ms, 0));
    }

    void play() {
        snd_pcm_sframes_t total = wave.frames;
        // The samples of [blockStart, blockStart + blockFrames) are in `block`, read a
        // whole number of the file's pieces at a time.
        const int64_t unitsPerBlock = std::max<int64_t>(1, kBlockBytes / static_cast<int64_t>(wave.unitBytes));
        std::vector<char> raw;
        std::vector<char> block;
        snd_pcm_sframes_t blockStart = 0, blockFrames = 0;
        const auto fill = [&](snd_pcm_sframes_t from) {
            const int64_t unit = from / wave.unitFrames;
            const int64_t at = unit * wave.unitBytes;
            raw.resize(static_cast<size_t>(std::min<int64_t>(unitsPerBlock * wave.unitBytes, wave.dataBytes - at)));
            const ssize_t got = ReadAt(wave.fd, raw.data(), raw.size(), wave.dataAt + at);
            blockStart = unit * wave.unitFrames;
            blockFrames = got <= 0 ? 0 : static_cast<snd_pcm_sframes_t>(decode(wave, raw.data(), static_cast<size_t>(got), block));
            blockFrames = std::min(blockFrames, total - blockStart);
            return blockStart + blockFrames > from;
        };
        snd_pcm_sframes_t written = 0;
        const Clock::time_point start = Clock::now();
        const auto played = [&] {
            return static_cast<snd_pcm_sframes_t>(std::chrono::duration<double>(Clock::now() - start).count() *
                                                  wave.rate);
        };
        const auto msFor = [&](snd_pcm_sframes_t frames) {
            return static_cast<int>(frames * 1000 / static_cast<snd_pcm_sframes_t>(wave.rate)) + 1;
        };
        const auto buffer = static_cast<snd_pcm_sframes_t>(bufferFrames);
        while (written < total && !stop) {
            // A file that ends early (cut while it plays, or a failed read) ends the sound.
            if (written >= blockStart + blockFrames && !fill(written)) {
                total = written;
                break;
            }
            // Never more than one buffer ahead of the clock: a device that takes data at
            // once (the "null" device) still plays for the sound's length.
            const snd_pcm_sframes_t room = played() + buffer - written;
            if (room <= 0) {
                wait(msFor(-room), false);
                continue;
            }
            const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
            if (avail < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(avail), 1) < 0) return;
                continue;
            }
            if (avail == 0) {
                wait(100, true);
                continue;
            }
            const snd_pcm_sframes_t n = std::min({avail, blockStart + blockFrames - written, room});
            const snd_pcm_sframes_t r =
                snd_pcm_writei(pcm, block.data() + (written - blockStart) * wave.frameBytes,
                               static_cast<snd_pcm_uframes_t>(n));
            if (r == -EAGAIN) {
                wait(100, true);
            } else if (r < 0) {
                if (snd_pcm_recover(pcm, static_cast<int>(r), 1) < 0) return;
            } else {
                written += r;
            }
        }
        if (stop) return;
        // The device plays out what it holds (a short sound starts only now).
        snd_pcm_drain(pcm);
        while (!stop && snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) wait(50, true);
        for (snd_pcm_sframes_t left = total - played(); !stop && left > 0; left = total - played())
            wait(msFor(left), false);
    }

    void run() {
        play();
        if (stop) snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
        pcm = nullptr;
        done = true;
    }
};

// The sound playing now; only the user interface's thread starts and stops it.
struct Current {
    std::unique_ptr<Player> player;
    ~Current() { Stop(); }
    void Stop() {
        if (!player) return;
        player->stop = true;
        const uint64_t one = 1;
        (void)!::write(player->wake, &one, sizeof one);
        if (player->worker.joinable()) player->worker.join();
        player.reset();
    }
    bool Playing() const { return player && !player->done; }
};

Current& current() {
    static Current c;
    return c;
}

std::unique_ptr<Player> OpenPlayer(Wave wave) {
    SilenceAlsa();
    auto player = std::make_unique<Player>();
    player->wave = std::move(wave);
    const QByteArray device = deviceName().toUtf8();
    if (snd_pcm_open(&player->pcm, device.constData(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        player->pcm = nullptr;
        return nullptr;
    }
    if (snd_pcm_set_params(player->pcm, player->wave.format, SND_PCM_ACCESS_RW_INTERLEAVED, player->wave.channels,
                           player->wave.rate, 1, 200000) < 0)
        return nullptr;
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (snd_pcm_get_params(player->pcm, &buffer, &period) < 0 || buffer == 0) buffer = player->wave.rate / 5;
    player->bufferFrames = buffer;
    player->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (player->wake < 0) return nullptr;
    return player;
}

UINT CountPlaybackDevices() {
    SilenceAlsa();
    UINT count = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        const std::string name = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, name.c_str(), 0) < 0) continue;
        snd_pcm_info_t* info = nullptr;
        snd_pcm_info_malloc(&info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, SND_PCM_STREAM_PLAYBACK);
            if (snd_ctl_pcm_info(ctl, info) == 0) ++count;
        }
        snd_pcm_info_free(info);
        snd_ctl_close(ctl);
    }
    return count;
}

}  // namespace

UINT waveOutGetNumDevs() {
    if (countSeam()) return countSeam()();
    return CountPlaybackDevices();
}

BOOL PlaySoundA(const std::optional<QString>& pszSound, HMODULE, DWORD fdwSound) {
    Current& now = current();
    if (!pszSound || (fdwSound & SND_PURGE)) {
        now.Stop();
        return TRUE;
    }
    if (!(fdwSound & SND_FILENAME)) return FALSE;
    if ((fdwSound & SND_NOSTOP) && now.Playing()) return FALSE;
    now.Stop();

    // Only the file's head is read here; the worker reads the samples as they play.
    std::optional<Wave> wave = OpenWave(*pszSound);
    if (!wave) return FALSE;
    std::unique_ptr<Player> player = OpenPlayer(std::move(*wave));
    if (!player) return FALSE;
    Player* p = player.get();
    p->worker = std::thread([p] { p->run(); });
    now.player = std::move(player);
    if (!(fdwSound & SND_ASYNC)) {
        now.player->worker.join();
        now.player.reset();
    }
    return TRUE;
}

std::optional<QByteArray> WaveSamplesForTests(const QString& file) {
    std::optional<Wave> wave = OpenWave(file);
    if (!wave) return std::nullopt;
    std::vector<char> raw(static_cast<size_t>(wave->dataBytes));
    if (ReadAt(wave->fd, raw.data(), raw.size(), wave->dataAt) != static_cast<ssize_t>(raw.size())) return std::nullopt;
    std::vector<char> out;
    const size_t frames = std::min<size_t>(decode(*wave, raw.data(), raw.size(), out), static_cast<size_t>(wave->frames));
    return QByteArray(out.data(), static_cast<qsizetype>(frames * wave->frameBytes));
}

void SetSoundDevice(const QString& pcmName) { deviceName() = pcmName; }
QString SoundDevice() { return deviceName(); }
bool SoundPlaying() { return current().Playing(); }
void SetWaveOutCountForTests(std::function<UINT()> count) { countSeam() = std::move(count); }

}  // namespace win32
