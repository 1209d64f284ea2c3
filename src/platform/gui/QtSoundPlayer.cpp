#include "QtSoundPlayer.h"

#include <QMediaDevices>
#include <QUrl>

namespace platform {

QtSoundPlayer::QtSoundPlayer(QObject *parent) : QObject(parent)
{
    connect(&effect_, &QSoundEffect::playingChanged, this, [this] {
        if (!effect_.isPlaying())
            outputFinished();
    });
}

int QtSoundPlayer::waveOutputCount() const { return int(QMediaDevices::audioOutputs().size()); }

void QtSoundPlayer::startOutput(const QString &path, bool loop)
{
    effect_.setSource(QUrl::fromLocalFile(path));
    effect_.setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
    effect_.play();
}

void QtSoundPlayer::stopOutput() { effect_.stop(); }

} // namespace platform
