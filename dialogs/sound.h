#pragma once
// Wave sounds: whether the machine has an output device, a wave file played in the
// background, and the sound playing stopped.
#include <QString>

class cSharedSound {
public:
    // True when the machine has a wave output device; asked once per object.
    bool HasSound();
    // Stops what plays and starts the file in the background; a missing file beeps.
    void PlayWav(const QString& SoundFile);
    // Stops the sound this program plays, if any. Always False.
    bool StopPlayingWAV();

private:
    bool SoundAvailable();

    bool answerKnown_ = false;
    bool soundAvailable_ = false;
};
