#pragma once
// The contract between the settings host and its plug-in libraries. Each
// library exports these three C functions; the host loads one library at a
// time, calls LoadForm once, WriteIni any number of times and FreeForm before
// it unloads the library. Texts are zero-terminated UTF-8; the module folder
// ends with a "/". The page reports changes through the change procedure,
// called with the context the host gave: (true, true) after each change by the
// user, (false, false) after loading and after each save.
extern "C" {

// PageChangedFunction: the page's change notification (context, page, Modified, ApplyEnabled).
typedef void (*PageChangedFunction)(void *context, void *page, bool modified, bool applyEnabled);

// LoadForm(parent, proc, context, monitorTitle, moduleDir): parent is the host's page panel (a QWidget *).
typedef void (*LoadFormFunction)(void *parent, PageChangedFunction proc, void *context, const char *monitorTitle,
                              const char *moduleDir);
typedef void (*WriteIniFunction)();
typedef void (*FreeFormFunction)();

// Exported by the host program: a plug-in carries its own copy of the
// platform layer, so it hands its message boxes and questions to the host's
// (kind as platform::MessageKind, UTF-16 text). True means "Ja" or OK.
typedef bool (*HostMessageFunction)(int kind, const char16_t *text, int length);
#define VELMORA_HOST_MESSAGE "VelmoraHostMessage"
}
