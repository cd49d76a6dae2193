/*
 * Reports whether the machine has a wave output device, asking once per object, and plays a wave
 * file in the background after stopping whatever this program is playing. A missing file gives a
 * beep instead. Each step runs in its own TrapStep, logged under the module "cSound", so one
 * failing step does not stop the later ones.
 */
#include "dialogs/sound.h"

#include "core/filesubs.h"
#include "core/modfw.h"
#include "core/trap.h"
#include "platform/forms/beep.h"
#include "platform/winmm/winmm.h"

namespace {
const QString kModule = QStringLiteral("cSound");
}

bool cSharedSound::HasSound() {
    if (!answerKnown_) {
        answerKnown_ = true;
        // The flag is set before asking, so an answer of false is kept and the device count is
        // never read again for this object.
        soundAvailable_ = SoundAvailable();
    }
    return soundAvailable_;
}

bool cSharedSound::SoundAvailable() {
    bool available = false;
    // If the device count cannot be read, the trap swallows the error and available stays false,
    // so the machine counts as having no sound.
    TrapStep(QStringLiteral("SoundAvailable"), kModule, [&] { available = win32::waveOutGetNumDevs() > 0; });
    return available;
}

void cSharedSound::PlayWav(const QString& SoundFile) {
    const QString proc = QStringLiteral("PlayWav");
    TrapStep(proc, kModule, [&] { StopPlayingWAV(); });
    bool exists = false;
    TrapStep(proc, kModule, [&] { exists = modFW::FileSubs().FileExists(SoundFile); });
    if (!exists) {
        TrapStep(proc, kModule, [] { forms::Beep(); });
        return;
    }
    TrapStep(proc, kModule, [&] {
        // SND_ASYNC returns at once, and SND_NODEFAULT plays no default sound if the file fails.
        // The purge in StopPlayingWAV comes first, so SND_NOSTOP has no playing sound to yield to.
        win32::PlaySoundA(SoundFile, 0, win32::SND_FILENAME | win32::SND_NOSTOP | win32::SND_NODEFAULT | win32::SND_ASYNC);
    });
}

bool cSharedSound::StopPlayingWAV() {
    // SND_PURGE with no sound name stops the sounds started by this process.
    win32::PlaySoundA(std::nullopt, 0, win32::SND_PURGE);
    return false;
}
