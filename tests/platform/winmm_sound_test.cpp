// Wave playback on ALSA's "null" device (there is no sound card on the test machines):
// files written by the tests, the worker thread started and joined, and the failures.
#include "platform/winmm/winmm.h"
#include "tests/support/testsupport.h"
#include "tests/support/wavefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace win32;
using testing_support::WaveShape;
using testing_support::WriteWave;

class WinmmSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetSoundDevice("null");
    }
    void TearDown() override {
        PlaySoundA(std::nullopt, 0, SND_PURGE);
        SetSoundDevice("default");
        SetWaveOutCountForTests({});
    }
    QString wave(const QString& name, const WaveShape& shape) {
        const QString p = dir.path() + "/" + name;
        WriteWave(p, shape);
        return p;
    }
    // Waits for the sound to end by itself, at most `ms`.
    static bool endsWithin(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (SoundPlaying()) {
            if (clock.elapsed() > ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    static constexpr DWORD kAsync = SND_FILENAME | SND_ASYNC | SND_NODEFAULT;
    QTemporaryDir dir;
};

TEST_F(WinmmSoundTest, DeviceCountIsThePlaybackDevicesOfTheCards) {
    // Each playback PCM of a card has its device node pcmC<card>D<device>p.
    const QStringList nodes = QDir("/dev/snd").entryList({"pcmC*D*p"}, QDir::System);
    EXPECT_EQ(waveOutGetNumDevs(), static_cast<UINT>(nodes.size()));
    if (nodes.isEmpty()) {
        EXPECT_EQ(waveOutGetNumDevs(), 0u);  // no card, no device
    }
    SetWaveOutCountForTests([] { return 2u; });
    EXPECT_EQ(waveOutGetNumDevs(), 2u);
}

TEST_F(WinmmSoundTest, PlaysInTheBackgroundUntilStopped) {
    // A minute long: far longer than a start and a stop take on a busy machine.
    const QString file = wave("long.wav", {.seconds = 60.0});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
    EXPECT_TRUE(SoundPlaying());  // returned while the sound plays
    EXPECT_EQ(PlaySoundA(std::nullopt, 0, SND_PURGE), TRUE);
    EXPECT_FALSE(SoundPlaying());  // stopped and joined before the call returned
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(PlaySoundA(std::nullopt, 0, SND_PURGE), TRUE);  // nothing to stop
}

TEST_F(WinmmSoundTest, ASoundEndsByItselfAfterItsLength) {
    const QString file = wave("short.wav", {.seconds = 0.15});
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
    EXPECT_TRUE(endsWithin(testing_support::kEventGuardMs));
    EXPECT_GE(clock.elapsed(), 140);  // even on a device that takes the data at once
}

TEST_F(WinmmSoundTest, WithoutAsyncTheCallReturnsWhenTheSoundHasPlayed) {
    const QString file = wave("short.wav", {.seconds = 0.1});
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(PlaySoundA(file, 0, SND_FILENAME | SND_NODEFAULT), TRUE);
    EXPECT_FALSE(SoundPlaying());
    EXPECT_GE(clock.elapsed(), 90);
}

TEST_F(WinmmSoundTest, ANewSoundStopsTheOneThatPlaysUnlessNoStop) {
    const QString longer = wave("long.wav", {.seconds = 60.0});
    const QString shorter = wave("short.wav", {.seconds = 0.1});
    ASSERT_EQ(PlaySoundA(longer, 0, kAsync), TRUE);
    EXPECT_EQ(PlaySoundA(shorter, 0, kAsync | SND_NOSTOP), FALSE);
    EXPECT_TRUE(SoundPlaying());
    EXPECT_FALSE(endsWithin(300));  // the long one plays on
    EXPECT_EQ(PlaySoundA(shorter, 0, kAsync), TRUE);
    EXPECT_TRUE(endsWithin(30000));  // the short one replaced it, long before the minute
}

TEST_F(WinmmSoundTest, WaveShapesThatPlay) {
    const WaveShape shapes[] = {
        {.channels = 2, .rate = 22050, .bits = 8},
        {.channels = 1, .rate = 44100, .bits = 24},
        {.channels = 2, .rate = 48000, .bits = 32},
        {.channels = 1, .rate = 16000, .bits = 32, .formatTag = 3},
        {.channels = 2, .rate = 44100, .bits = 16, .formatTag = 0xFFFE},
        {.chunkBeforeData = true},
    };
    int i = 0;
    for (const WaveShape& s : shapes) {
        SCOPED_TRACE(i);
        const QString file = wave(QString("shape%1.wav").arg(i++), s);
        EXPECT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
        EXPECT_EQ(PlaySoundA(std::nullopt, 0, SND_PURGE), TRUE);
    }
}

TEST_F(WinmmSoundTest, WhatCannotPlayIsFalseAndSilent) {
    const QString good = wave("good.wav", {});
    QByteArray truncated = testing_support::WaveBytes({});
    truncated.truncate(30);
    const QString cut = dir.path() + "/cut.wav";
    const QString text = dir.path() + "/text.wav";
    const QString adpcm = dir.path() + "/adpcm.wav";
    QByteArray compressed = testing_support::WaveBytes({});
    compressed[20] = 2;  // format tag 2: compressed, not PCM
    for (const auto& [path, bytes] : {std::pair{cut, truncated}, std::pair{text, QByteArray("plain text\r\n")},
                                      std::pair{adpcm, compressed}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    struct Case {
        QString name;
        DWORD flags;
    };
    const Case cases[] = {
        {dir.path() + "/missing.wav", kAsync},
        {dir.path() + "/*.wav", kAsync},  // a pattern names no file
        {cut, kAsync},
        {text, kAsync},
        {adpcm, kAsync},
        {good, SND_ASYNC | SND_NODEFAULT},  // not named as a file: no aliases here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaySoundA(c.name, 0, c.flags), FALSE) << c.name.toStdString();
        EXPECT_FALSE(SoundPlaying());
    }
    // A device that cannot be opened (ALSA's "default" without a card).
    SetSoundDevice("no-such-device");
    EXPECT_EQ(PlaySoundA(good, 0, kAsync), FALSE);
    EXPECT_FALSE(SoundPlaying());
}

// A wave file of a compressed form: the format head (with `extra` after its common part)
// and the data as given.
QByteArray CompressedWave(unsigned tag, unsigned channels, unsigned blockAlign, unsigned bits, const QByteArray& extra,
                          const QByteArray& data) {
    using testing_support::PutLe;
    QByteArray fmt;
    PutLe(fmt, tag, 2);
    PutLe(fmt, channels, 2);
    PutLe(fmt, 8000, 4);
    PutLe(fmt, 4000 * channels, 4);
    PutLe(fmt, blockAlign, 2);
    PutLe(fmt, bits, 2);
    PutLe(fmt, static_cast<uint32_t>(extra.size()), 2);
    fmt += extra;
    QByteArray body = "WAVEfmt ";
    PutLe(body, static_cast<uint32_t>(fmt.size()), 4);
    body += fmt;
    body += "fact";
    PutLe(body, 4, 4);
    PutLe(body, 0, 4);
    body += "data";
    PutLe(body, static_cast<uint32_t>(data.size()), 4);
    body += data;
    if (data.size() % 2) body += '\0';
    QByteArray file = "RIFF";
    PutLe(file, static_cast<uint32_t>(body.size()), 4);
    return file + body;
}

QByteArray Words(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) testing_support::PutLe(b, static_cast<uint32_t>(static_cast<uint16_t>(v)), 2);
    return b;
}

QByteArray ImaHead(unsigned samplesPerBlock) { return Words({static_cast<int>(samplesPerBlock)}); }

// Samples per block, then the seven predictors every MS ADPCM file carries.
QByteArray MsHead(unsigned samplesPerBlock, bool withTable = true) {
    QByteArray b = Words({static_cast<int>(samplesPerBlock)});
    if (!withTable) return b;
    return b + Words({7, 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232});
}

std::vector<int16_t> Samples(const QByteArray& bytes) {
    std::vector<int16_t> out(static_cast<size_t>(bytes.size() / 2));
    std::memcpy(out.data(), bytes.constData(), out.size() * 2);
    return out;
}

TEST_F(WinmmSoundTest, CompressedFormsAreDecodedToSixteenBitSamples) {
    // An IMA block (mono, 36 bytes = 65 frames): the first sample, step index 0, nibbles 7.
    const QByteArray imaBlock = Words({1000}) + QByteArray(1, 0) + QByteArray(1, 0) + QByteArray(32, 0x77);
    // Stereo: a head per channel, then 4 bytes of each channel in turn; nibbles 0 keep the sample.
    const QByteArray imaStereo = Words({100}) + QByteArray(2, 0) + Words({-100}) + QByteArray(2, 0) + QByteArray(8, 0);
    // An MS block (mono, 15 bytes = 18 frames): predictor 0, step 16, first 500, second 400, nibbles 1.
    const QByteArray msBlock = QByteArray(1, 0) + Words({16, 500, 400}) + QByteArray(8, 0x11);
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<int16_t> first;  // the first samples decoded
        int frames;
    };
    const Case cases[] = {
        {"mu-law", CompressedWave(7, 1, 1, 8, {}, QByteArray::fromHex("ff8000 7f")), {0, 32124, -32124, 0}, 4},
        {"A-law", CompressedWave(6, 1, 1, 8, {}, QByteArray::fromHex("d555aa2a")), {8, -8, 32256, -32256}, 4},
        {"IMA ADPCM", CompressedWave(0x11, 1, 36, 4, ImaHead(65), imaBlock), {1000, 1011, 1041, 1104}, 65},
        // A last block cut short still gives the frames it holds (4 head bytes + 4 = 9).
        {"IMA ADPCM, short last block", CompressedWave(0x11, 1, 36, 4, ImaHead(65), imaBlock + imaBlock.left(8)),
         {1000, 1011}, 65 + 9},
        {"IMA ADPCM stereo", CompressedWave(0x11, 2, 16, 4, ImaHead(9), imaStereo), {100, -100, 100, -100}, 9},
        {"MS ADPCM", CompressedWave(2, 1, 15, 4, MsHead(18), msBlock), {400, 500, 516, 532, 548}, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.path() + "/" + c.name + ".wav";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.file);
        f.close();
        const std::optional<QByteArray> bytes = WaveSamplesForTests(file);
        ASSERT_TRUE(bytes.has_value());
        const std::vector<int16_t> samples = Samples(*bytes);
        const int channels = c.name == std::string("IMA ADPCM stereo") ? 2 : 1;
        EXPECT_EQ(static_cast<int>(samples.size()), c.frames * channels);
        ASSERT_GE(samples.size(), c.first.size());
        EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + static_cast<long>(c.first.size())), c.first);
        EXPECT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
        EXPECT_EQ(PlaySoundA(std::nullopt, 0, SND_PURGE), TRUE);
    }
}

TEST_F(WinmmSoundTest, CompressedSoundsPlayForTheirLength) {
    // 0.15 s at 8000 Hz in each form, played to the end without SND_ASYNC.
    QByteArray ima, ms;
    for (int b = 0; b < 19; ++b) ima += Words({0}) + QByteArray(2, 0) + QByteArray(32, 0x31);    // 65 frames each
    for (int b = 0; b < 67; ++b) ms += QByteArray(1, 0) + Words({16, 0, 0}) + QByteArray(8, 0x70);  // 18 frames each
    const std::pair<const char*, QByteArray> files[] = {
        {"mulaw", CompressedWave(7, 1, 1, 8, {}, QByteArray(1200, 0x10))},
        {"alaw", CompressedWave(6, 1, 1, 8, {}, QByteArray(1200, 0x10))},
        {"ima", CompressedWave(0x11, 1, 36, 4, ImaHead(65), ima)},
        {"ms", CompressedWave(2, 1, 15, 4, MsHead(18), ms)},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString file = dir.path() + "/" + name + ".wav";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(PlaySoundA(file, 0, SND_FILENAME | SND_NODEFAULT), TRUE);
        EXPECT_GE(clock.elapsed(), 140);
    }
}

TEST_F(WinmmSoundTest, CompressedFormsThatCannotBeDecodedAreFalse) {
    const QByteArray block = Words({0}) + QByteArray(2, 0) + QByteArray(32, 0);
    const std::pair<const char*, QByteArray> files[] = {
        {"mu-law of 16 bits", CompressedWave(7, 1, 2, 16, {}, QByteArray(8, 0))},
        {"IMA block that holds no whole group", CompressedWave(0x11, 1, 37, 4, ImaHead(65), block)},
        {"IMA head naming other block lengths", CompressedWave(0x11, 1, 36, 4, ImaHead(505), block)},
        {"IMA of three channels", CompressedWave(0x11, 3, 36, 4, ImaHead(9), block)},
        {"MS ADPCM without its predictors", CompressedWave(2, 1, 15, 4, MsHead(18, false), block.left(15))},
        {"GSM 6.10", CompressedWave(0x31, 1, 65, 0, Words({320}), QByteArray(65, 0))},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const QString file = dir.path() + "/" + QString(name).replace(' ', '_') + ".wav";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        EXPECT_FALSE(WaveSamplesForTests(file).has_value());
        EXPECT_EQ(PlaySoundA(file, 0, kAsync), FALSE);
        EXPECT_FALSE(SoundPlaying());
    }
}

TEST_F(WinmmSoundTest, AFileIsFoundWithoutRegardToCase) {
    const QString file = wave("Chime.WAV", {.seconds = 1.0});
    EXPECT_EQ(PlaySoundA(dir.path() + "/chime.wav", 0, kAsync), TRUE);
    EXPECT_TRUE(SoundPlaying());
}

// Only a regular file plays. A named pipe would hold the caller until someone writes
// to it, a device such as /dev/zero never ends: both are refused at once, for a sound in
// the background and for one that is waited for.
TEST_F(WinmmSoundTest, WhatIsNoRegularFileIsRefusedAtOnce) {
    const QString pipe = dir.path() + "/pipe.wav";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const DWORD flags : {kAsync, SND_FILENAME | SND_NODEFAULT}) {
        SCOPED_TRACE(flags);
        // On a thread of its own: a call that waits for the pipe's writer is let go by one.
        std::atomic<bool> returned{false};
        BOOL result = TRUE;
        std::thread call([&] {
            result = PlaySoundA(pipe, 0, flags);
            returned = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!returned && clock.elapsed() < 60000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool refusedAtOnce = returned;
        if (!returned) {
            const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        call.join();
        EXPECT_TRUE(refusedAtOnce) << "the call waited for a writer";
        EXPECT_EQ(result, FALSE);
        EXPECT_FALSE(SoundPlaying());

        EXPECT_EQ(PlaySoundA("/dev/zero", 0, flags), FALSE);
        EXPECT_FALSE(SoundPlaying());
    }
}

// The memory the process holds now, in bytes.
int64_t ResidentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
}

// A long file (600 MB of silence, sparse, so it takes no disk) starts playing without
// being read whole first: the call returns while it plays, and the memory it takes does
// not grow with the file.
TEST_F(WinmmSoundTest, ALongFileStartsWithoutBeingReadWhole) {
    constexpr int64_t kSamples = 600ll * 1024 * 1024;
    QByteArray head = testing_support::WaveBytes({.seconds = 0});
    const qsizetype data = head.indexOf("data");
    ASSERT_GT(data, 0);
    const auto putLe32 = [&head](qsizetype at, uint32_t v) {
        for (int i = 0; i < 4; ++i) head[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    putLe32(4, static_cast<uint32_t>(head.size() - 8 + kSamples));
    putLe32(data + 4, static_cast<uint32_t>(kSamples));
    const QString file = dir.path() + "/long.wav";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(head), head.size());
        ASSERT_TRUE(f.resize(head.size() + kSamples));
    }
    const int64_t before = ResidentBytes();
    ASSERT_GT(before, 0);
    EXPECT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
    EXPECT_TRUE(SoundPlaying());
    EXPECT_LT(ResidentBytes() - before, 64ll * 1024 * 1024);
    EXPECT_EQ(PlaySoundA(std::nullopt, 0, SND_PURGE), TRUE);
    EXPECT_FALSE(SoundPlaying());
}

// The samples are read while they play: a file that is cut short meanwhile ends the
// sound where its samples end, and a short file plays to its end as before.
TEST_F(WinmmSoundTest, TheSamplesAreReadWhileTheyPlay) {
    const QString file = wave("cut.wav", {.seconds = 600.0});
    ASSERT_EQ(PlaySoundA(file, 0, kAsync), TRUE);
    ASSERT_TRUE(SoundPlaying());
    // Cut to its head and a few samples: the worker finds the end at its next block.
    ASSERT_TRUE(QFile::resize(file, 44 + 2 * 800));
    EXPECT_TRUE(endsWithin(60000)) << "the sound ended with its file";
}

}  // namespace
