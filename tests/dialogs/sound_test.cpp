// The wave-sound class on ALSA's "null" device: the device check per object, a missing
// file's beep, one sound replacing another, and stopping.
#include "dialogs/sound.h"
#include "platform/forms/beep.h"
#include "platform/winmm/winmm.h"
#include "tests/support/logsupport.h"
#include "tests/support/testsupport.h"
#include "tests/support/wavefile.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace {

using testing_support::WaveShape;

class SoundTest : public testing_support::ProgramFolderTest {
protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        win32::SetSoundDevice("null");
        forms::SetBeepSeam([this] { ++beeps; });
    }
    void TearDown() override {
        win32::PlaySoundA(std::nullopt, 0, win32::SND_PURGE);
        win32::SetSoundDevice("default");
        win32::SetWaveOutCountForTests({});
        forms::SetBeepSeam({});
        ProgramFolderTest::TearDown();
    }
    QString wave(const QString& name, double seconds) {
        const QString p = path(name);
        testing_support::WriteWave(p, WaveShape{.seconds = seconds});
        return p;
    }
    static bool endsWithin(int ms) {
        QElapsedTimer clock;
        clock.start();
        while (win32::SoundPlaying()) {
            if (clock.elapsed() > ms) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int beeps = 0;
};

TEST_F(SoundTest, TheDeviceCheckIsMadeOncePerObject) {
    unsigned devices = 0;
    int asked = 0;
    win32::SetWaveOutCountForTests([&] {
        ++asked;
        return devices;
    });
    cSharedSound sound;
    EXPECT_FALSE(sound.HasSound());
    devices = 1;  // a device added later
    EXPECT_FALSE(sound.HasSound());
    EXPECT_EQ(asked, 1);
    cSharedSound fresh;
    EXPECT_TRUE(fresh.HasSound());
    EXPECT_EQ(asked, 2);
}

TEST_F(SoundTest, WithoutACardThereIsNoSound) {
    if (win32::waveOutGetNumDevs() != 0) GTEST_SKIP() << "this machine has a sound card";
    cSharedSound sound;
    EXPECT_FALSE(sound.HasSound());
}

TEST_F(SoundTest, AMissingFileBeepsAndPlaysNothing) {
    cSharedSound sound;
    sound.PlayWav(path("missing.wav"));
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(win32::SoundPlaying());
    EXPECT_EQ(testing_support::QueuedLogEntries(), 0);  // no error, only the beep
}

TEST_F(SoundTest, APatternThatMatchesAFileIsHandedOnAndPlaysNothing) {
    wave("chime.wav", 1.0);
    cSharedSound sound;
    sound.PlayWav(path("*.wav"));
    EXPECT_EQ(beeps, 0);  // the file test finds a match
    EXPECT_FALSE(win32::SoundPlaying());  // the pattern names no file to play
}

TEST_F(SoundTest, PlaysInTheBackgroundAndANewSoundReplacesIt) {
    const QString longer = wave("long.wav", 60.0);
    const QString shorter = wave("short.wav", 0.1);
    cSharedSound sound;
    sound.PlayWav(longer);
    EXPECT_TRUE(win32::SoundPlaying());
    sound.PlayWav(shorter);  // stops the long one first, so its no-stop flag does not refuse
    EXPECT_TRUE(win32::SoundPlaying());
    EXPECT_TRUE(endsWithin(30000));  // long before the minute of the long one
    EXPECT_EQ(beeps, 0);
}

TEST_F(SoundTest, StoppingEndsTheSoundAndIsAlwaysFalse) {
    cSharedSound sound;
    EXPECT_FALSE(sound.StopPlayingWAV());  // nothing playing
    sound.PlayWav(wave("long.wav", 5.0));
    ASSERT_TRUE(win32::SoundPlaying());
    cSharedSound other;  // any object stops this program's sound
    EXPECT_FALSE(other.StopPlayingWAV());
    EXPECT_FALSE(win32::SoundPlaying());
}

}  // namespace
