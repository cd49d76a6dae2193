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
struct Wave {
    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned frameBytes = 0;
    int fd = -1;
    int64_t dataAt = 0;     // the file offset of the first sample
    int64_t dataBytes = 0;  // whole frames only

    Wave() = default;
    Wave(Wave&& other) noexcept { *this = std::move(other); }
    Wave& operator=(Wave&& other) noexcept {
        std::swap(format, other.format);
        std::swap(channels, other.channels);
        std::swap(rate, other.rate);
        std::swap(frameBytes, other.frameBytes);
        std::swap(fd, other.fd);
        std::swap(dataAt, other.dataAt);
        std::swap(dataBytes, other.dataBytes);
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
            const size_t wanted = static_cast<size_t>(std::min<int64_t>({length, 40, size - body}));
            char fmt[40] = {};
            if (ReadAt(wave.fd, fmt, wanted, body) != static_cast<ssize_t>(wanted)) return false;
            unsigned tag = le16(fmt);
            wave.channels = le16(fmt + 2);
            wave.rate = le32(fmt + 4);
            const unsigned blockAlign = le16(fmt + 12);
            const unsigned bits = le16(fmt + 14);
            // The extensible form names its real format in the first two bytes of its GUID.
            if (tag == 0xFFFE && length >= 40 && body + 26 <= size) tag = le16(fmt + 24);
            wave.format = formatOf(tag, bits);
            if (wave.format == SND_PCM_FORMAT_UNKNOWN || wave.channels == 0 || wave.channels > 32 || wave.rate == 0)
                return false;
            wave.frameBytes = wave.channels * (bits / 8);
            if (blockAlign != 0 && blockAlign != wave.frameBytes) return false;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return false;
            const int64_t available = std::min(length, size - body);
            wave.dataAt = body;
            wave.dataBytes = available - available % wave.frameBytes;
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
        snd_pcm_sframes_t total = wave.dataBytes / static_cast<int64_t>(wave.frameBytes);
        // The samples of [blockStart, blockStart + blockFrames) are in `block`.
        const snd_pcm_sframes_t framesPerBlock =
            std::max<snd_pcm_sframes_t>(1, kBlockBytes / static_cast<snd_pcm_sframes_t>(wave.frameBytes));
        std::vector<char> block;
        snd_pcm_sframes_t blockStart = 0, blockFrames = 0;
        const auto fill = [&](snd_pcm_sframes_t from) {
            const snd_pcm_sframes_t want = std::min(framesPerBlock, total - from);
            block.resize(static_cast<size_t>(want) * wave.frameBytes);
            const ssize_t got = ReadAt(wave.fd, block.data(), block.size(), wave.dataAt + from * wave.frameBytes);
            blockStart = from;
            blockFrames = got < 0 ? 0 : got / static_cast<ssize_t>(wave.frameBytes);
            return blockFrames > 0;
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

void SetSoundDevice(const QString& pcmName) { deviceName() = pcmName; }
QString SoundDevice() { return deviceName(); }
bool SoundPlaying() { return current().Playing(); }
void SetWaveOutCountForTests(std::function<UINT()> count) { countSeam() = std::move(count); }

}  // namespace win32
