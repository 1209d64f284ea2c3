/*
 * Keeps the playing flag and current file around the output hooks a subclass supplies; play stops
 * any previous sound before starting the next.
 */
#include "SoundPlayer.h"

#include <QFileInfo>

namespace platform {

bool SoundPlayer::play(const QString &path, bool loop)
{
    if (!canPlay() || !QFileInfo(path).isFile())
        return false;
    stop();
    current_ = path;
    playing_ = true;
    startOutput(path, loop);
    return true;
}

void SoundPlayer::stop()
{
    if (playing_)
        stopOutput();
    playing_ = false;
    current_.clear();
}

} // namespace platform
