// The three entry points the settings host resolves by name.
#include "LinePage.h"

#include <QPointer>

namespace {
QPointer<line::TLurvik_Stp> page;
}

extern "C" {

Q_DECL_EXPORT void LoadForm(void *parent, TPageChangeEvent proc, void *context, const char *monitorTitle,
                            const char *moduleDir)
{
    page = plugin::CreatePage<line::TLurvik_Stp>(parent, proc, context, monitorTitle, moduleDir);
}

Q_DECL_EXPORT void WriteIni()
{
    if (page)
        page->WriteIni();
}

Q_DECL_EXPORT void FreeForm()
{
    delete page.data();
    page = nullptr;
}
}
