#pragma once
// Records the change notifications a page sends to its host.
#include "settingshost/PluginInterface.h"

#include <QList>
#include <QPair>

struct PageProbe {
    QList<QPair<bool, bool>> calls;
    static void proc(void *context, void *, bool modified, bool applyEnabled)
    {
        static_cast<PageProbe *>(context)->calls.append({modified, applyEnabled});
    }
};
