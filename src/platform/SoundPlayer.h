#pragma once
// The call sound. The monitor talks to this interface; the program installs
// the player from platform_gui (QSoundEffect in a module loaded at the
// first sound), tests a fake output. Whether a
// sound can play is decided from the number of wave outputs alone: with no
// audio device QSoundEffect claims to be playing forever.
#include <QString>

namespace platform {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    virtual int waveOutputCount() const = 0;
    bool canPlay() const { return waveOutputCount() > 0; }

    // Starts the wave file asynchronously, once or looped, replacing a sound
    // that is playing. False, and nothing plays, when there is no wave output
    // or the file does not exist.
    bool play(const QString &path, bool loop);
    // Stops any sound, looped or not.
    void stop();
    bool isPlaying() const { return playing_; }
    const QString &currentFile() const { return current_; }

protected:
    virtual void startOutput(const QString &path, bool loop) = 0;
    virtual void stopOutput() = 0;
    // The output calls this when a sound played once has ended.
    void outputFinished() { playing_ = false; }

private:
    bool playing_ = false;
    QString current_;
};

} // namespace platform
