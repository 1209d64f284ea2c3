#include "QtSoundPlayer.h"

#include <QMediaDevices>
#include <QUrl>

namespace platform {

QtSoundPlayer::QtSoundPlayer(QObject *parent) : QObject(parent) {}

QtSoundPlayer::~QtSoundPlayer() = default;

int QtSoundPlayer::waveOutputCount() const { return int(QMediaDevices::audioOutputs().size()); }

void QtSoundPlayer::startOutput(const QString &path, bool loop)
{
    if (!effect_) {
        effect_ = std::make_unique<QSoundEffect>();
        connect(effect_.get(), &QSoundEffect::playingChanged, this, [this] {
            if (!effect_->isPlaying())
                outputFinished();
        });
    }
    effect_->setSource(QUrl::fromLocalFile(path));
    effect_->setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
    effect_->play();
}

void QtSoundPlayer::stopOutput()
{
    if (effect_)
        effect_->stop();
}

} // namespace platform
