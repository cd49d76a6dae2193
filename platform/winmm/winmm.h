#pragma once
// The multimedia calls the library makes: the number of wave output devices and
// PlaySoundA, on ALSA. A sound plays on a worker thread of this facility, the one
// thread of the program besides the user interface's: it owns the PCM while the sound
// plays and is joined whenever the sound is stopped or replaced, so nothing of it
// outlives the call that ends it.
#include "platform/win32/types.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace win32 {

using HMODULE = intptr_t;

constexpr DWORD SND_SYNC = 0x0;
constexpr DWORD SND_ASYNC = 0x1;
constexpr DWORD SND_NODEFAULT = 0x2;
constexpr DWORD SND_NOSTOP = 0x10;
constexpr DWORD SND_PURGE = 0x40;
constexpr DWORD SND_FILENAME = 0x20000;

// The playback devices of the sound cards (0 without a card).
UINT waveOutGetNumDevs();

// SND_FILENAME: plays the wave file (RIFF PCM, 8 to 32 bits, 32- or 64-bit float, or
// mu-law, A-law, IMA ADPCM and MS ADPCM, decoded to 16-bit PCM) on the output device; SND_ASYNC returns at once, otherwise when it has played. Only the
// file's head is read before the call returns: the worker reads the samples block by
// block as they play, so neither the time nor the memory a call takes grows with the
// file. A sound playing is stopped first, unless SND_NOSTOP, which then gives FALSE. No
// name (or SND_PURGE) stops the sound playing and gives TRUE. FALSE when the file is no
// regular file (a named pipe, a device), cannot be read or played, or the device cannot
// be opened; no default sound stands in here, so every failure is silent. Names of other
// kinds (aliases, resources) give FALSE.
BOOL PlaySoundA(const std::optional<QString>& pszSound, HMODULE hmod, DWORD fdwSound);

// The ALSA PCM the sounds go to ("default" until set; tests use
// "null", which plays nothing but opens without a card).
void SetSoundDevice(const QString& pcmName);
QString SoundDevice();
// True while a sound started here is playing (it has not ended or been stopped).
bool SoundPlaying();
// For tests: the sample bytes the device would get for the file (16-bit PCM for the
// compressed forms); nullopt when the file would not play.
std::optional<QByteArray> WaveSamplesForTests(const QString& file);
// Replaces the device count (tests); an empty function brings back the real one.
void SetWaveOutCountForTests(std::function<UINT()> count);

}  // namespace win32
