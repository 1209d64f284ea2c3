#pragma once
// The call sound. The audio back-end (SoundOutputBackend.h) is loaded from
// its module at the first question whether a sound can play: until then the
// monitor loads no audio library. Without the module nothing plays.
#include "platform/SoundPlayer.h"

#include <QLibrary>
#include <QObject>

#include <memory>

namespace platform {

class SoundOutputBackend;

class QtSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject *parent = nullptr);
    ~QtSoundPlayer() override;
    int waveOutputCount() const override;
    // Whether the back-end's module loaded (it is loaded by this call).
    bool hasOutput() const { return backend() != nullptr; }

protected:
    void startOutput(const QString &path, bool loop) override;
    void stopOutput() override;

private:
    SoundOutputBackend *backend() const;

    mutable bool loaded_ = false;
    mutable QLibrary module_;
    mutable std::unique_ptr<SoundOutputBackend> backend_;
};

} // namespace platform
