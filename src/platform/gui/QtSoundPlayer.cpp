/*
 * Implements the sound player over a back-end made by the factory export of a shared module, which
 * is loaded by the first call that needs output.
 */
#include "QtSoundPlayer.h"

#include "platform/AppDir.h"
#include "platform/gui/SoundOutputBackend.h"

#include <cstdio>

namespace platform {

QtSoundPlayer::QtSoundPlayer(QObject *parent) : QObject(parent) {}

// The back-end goes before its module; the module stays loaded (Qt's audio
// threads may still run its code).
QtSoundPlayer::~QtSoundPlayer() = default;

SoundOutputBackend *QtSoundPlayer::backend() const
{
    // Only one attempt is made: loaded_ is set first, so a missing module or symbol is reported
    // once on stderr and every later call gets null and plays nothing.
    if (!loaded_) {
        loaded_ = true;
        module_.setFileName(ProgramsPath(QString::fromLatin1(kSoundOutputModule)));
        const auto create = reinterpret_cast<SoundOutputFactory>(module_.resolve(kSoundOutputFactory));
        if (create)
            backend_.reset(create());
        else
            std::fprintf(stderr, "No sound output: %s\n", qPrintable(module_.errorString()));
    }
    return backend_.get();
}

int QtSoundPlayer::waveOutputCount() const
{
    SoundOutputBackend *output = backend();
    return output ? output->waveOutputCount() : 0;
}

void QtSoundPlayer::startOutput(const QString &path, bool loop)
{
    if (SoundOutputBackend *output = backend())
        output->start(path, loop, [this] { outputFinished(); });
}

void QtSoundPlayer::stopOutput()
{
    if (SoundOutputBackend *output = backend())
        output->stop();
}

} // namespace platform
