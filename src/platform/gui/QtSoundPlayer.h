#pragma once
// The call sound over QSoundEffect; wave outputs counted by QMediaDevices.
// The effect is made for the first sound: until then the monitor loads no
// audio back-end.
#include "platform/SoundPlayer.h"

// qsoundeffect.h in Qt 6.4 uses QAudioDevice without including it.
#include <QAudioDevice>
#include <QObject>
#include <QSoundEffect>

#include <memory>

namespace platform {

class QtSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject *parent = nullptr);
    ~QtSoundPlayer() override;
    int waveOutputCount() const override;

protected:
    void startOutput(const QString &path, bool loop) override;
    void stopOutput() override;

private:
    std::unique_ptr<QSoundEffect> effect_;
};

} // namespace platform
