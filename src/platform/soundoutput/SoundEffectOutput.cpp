// libsoundoutput.so: the call sound over QSoundEffect; wave outputs counted
// by QMediaDevices. The effect is made for the first sound.
#include "platform/gui/SoundOutputBackend.h"

// qsoundeffect.h in Qt 6.4 uses QAudioDevice without including it.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

namespace {

class SoundEffectOutput : public platform::SoundOutputBackend {
public:
    int waveOutputCount() const override { return int(QMediaDevices::audioOutputs().size()); }

    void start(const QString &path, bool loop, std::function<void()> finished) override
    {
        finished_ = std::move(finished);
        if (!effect_) {
            effect_ = std::make_unique<QSoundEffect>();
            QObject::connect(effect_.get(), &QSoundEffect::playingChanged, effect_.get(), [this] {
                if (!effect_->isPlaying() && finished_)
                    finished_();
            });
        }
        effect_->setSource(QUrl::fromLocalFile(path));
        effect_->setLoopCount(loop ? int(QSoundEffect::Infinite) : 1);
        effect_->play();
    }

    void stop() override
    {
        if (effect_)
            effect_->stop();
    }

private:
    std::unique_ptr<QSoundEffect> effect_;
    std::function<void()> finished_;
};

} // namespace

extern "C" Q_DECL_EXPORT platform::SoundOutputBackend *VelmoraCreateSoundOutput()
{
    return new SoundEffectOutput;
}
