// Wave playback on ALSA's "null" device (there is no sound card on the test machines):
// files written by the tests, the worker thread started and joined, and the failures.
#include "platform/winmm/winmm.h"
#include "tests/support/testsupport.h"
#include "tests/support/wavefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
