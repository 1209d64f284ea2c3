#pragma once
// The call sound over QSoundEffect; wave outputs counted by QMediaDevices.
#include "platform/SoundPlayer.h"

// qsoundeffect.h in Qt 6.4 uses QAudioDevice without including it.
#include <QAudioDevice>
#include <QObject>
#include <QSoundEffect>

namespace platform {

class QtSoundPlayer : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject *parent = nullptr);
    int waveOutputCount() const override;

protected:
    void startOutput(const QString &path, bool loop) override;
    void stopOutput() override;

private:
    QSoundEffect effect_;
};

} // namespace platform
