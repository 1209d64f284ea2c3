#pragma once
// Shared by the tests of the export windows: the application object and a
// way to act on a modal window once it shows.
#include <QApplication>
#include <QTimer>
#include <functional>
#include "common/QtTestApplication.h"
#include <gtest/gtest.h>
#include <memory>

namespace exporttest {


// Runs act on the first visible top-level window of type T once it shows;
// set it up before the call that opens the window and waits for it.
template <class T>
void whenShown(std::function<void(T *)> act)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *t = qobject_cast<T *>(w);
            if (t && t->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(t);
                return;
            }
        }
    });
    timer->start();
}

} // namespace exporttest
