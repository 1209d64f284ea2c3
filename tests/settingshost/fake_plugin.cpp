// Plug-ins that break the contract, built three ways: without WriteIni
// (FAKE_NO_WRITEINI), without LoadForm (FAKE_NO_LOADFORM), and without
// FreeForm (FAKE_NO_FREEFORM), whose page the host must destroy itself.
#include "settingshost/PluginInterface.h"

#include <QLabel>
#include <QPointer>

namespace {
QPointer<QLabel> page;
}

extern "C" {

#ifndef FAKE_NO_LOADFORM
Q_DECL_EXPORT void LoadForm(void *parent, PageChangedFunction proc, void *context, const char *, const char *)
{
    page = new QLabel(QStringLiteral("fake page"), static_cast<QWidget *>(parent));
    page->setObjectName(QStringLiteral("fakePage"));
    page->show();
    if (proc)
        proc(context, page, false, false);
}
#endif

#ifndef FAKE_NO_WRITEINI
Q_DECL_EXPORT void WriteIni() {}
#endif

#ifndef FAKE_NO_FREEFORM
Q_DECL_EXPORT void FreeForm() { delete page.data(); }
#endif
}
