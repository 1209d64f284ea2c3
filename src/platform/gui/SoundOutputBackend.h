#pragma once
// The audio side of the call sound lives in a module of its own
// (libsoundoutput.so, QSoundEffect over Qt Multimedia). The programs load it
// at the first sound, so a monitor that plays none never loads the audio
// libraries (Qt Multimedia, PulseAudio and its codecs: some megabytes).
#include <QString>

#include <functional>

namespace platform {

class SoundOutputBackend {
public:
    virtual ~SoundOutputBackend() = default;
    virtual int waveOutputCount() const = 0;
    // Plays the wave file, once or looped; finished is called when a sound
    // played once has ended.
    virtual void start(const QString &path, bool loop, std::function<void()> finished) = 0;
    virtual void stop() = 0;
};

// In the programs' folder; its one export makes the back-end.
inline constexpr char kSoundOutputModule[] = "libsoundoutput.so";
inline constexpr char kSoundOutputFactory[] = "VelmoraCreateSoundOutput";
using SoundOutputFactory = SoundOutputBackend *(*)();

} // namespace platform
