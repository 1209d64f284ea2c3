#pragma once
// Records the change notifications a page sends to its host, and a fixture
// that shows one page class in a panel over a scratch settings folder.
#include "plugins/common/SettingsPage.h"
#include "settings_fixture.h"
#include "settingshost/PluginInterface.h"

#include <QList>
#include <QPair>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

struct PageProbe {
    QList<QPair<bool, bool>> calls;
    static void proc(void *context, void *, bool modified, bool applyEnabled)
    {
        static_cast<PageProbe *>(context)->calls.append({modified, applyEnabled});
    }
};

template <class Page>
class PageTest : public ::testing::Test {
protected:
    // Creates the page the way the host does, in a panel of `size`.
    std::unique_ptr<Page> show(QSize size = {500, 360})
    {
        panel_.resize(size);
        const QByteArray dir = (folder_.app() + QLatin1Char('/')).toUtf8();
        return std::unique_ptr<Page>(
            plugin::CreatePage<Page>(&panel_, &PageProbe::proc, &probe_, "Velmora Lurvik", dir.constData()));
    }

    settingstest::SettingsFolder folder_;
    QWidget panel_;
    PageProbe probe_;
};
