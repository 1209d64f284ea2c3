/*
 * Reads the Num Lock and Caps Lock indicators through the X keyboard extension when built with X11
 * and xcb support; otherwise, or without an X11 display, it reports no state.
 */
#include "platform/gui/KeyboardLocks.h"

#include <QGuiApplication>

#if __has_include(<X11/XKBlib.h>) && QT_CONFIG(xcb)
#define VELMORA_HAVE_X11 1
#include <X11/XKBlib.h>
#endif

namespace platform {

std::optional<KeyboardLocks> ReadKeyboardLocks()
{
#ifdef VELMORA_HAVE_X11
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return std::nullopt;
    Display *display = x11->display();
    auto indicator = [display](const char *name, bool &on) {
        Bool state = False;
        // With only_if_exists True, a name the server has not interned gives None instead of a new
        // atom, and then the whole reading returns nothing.
        const Atom atom = XInternAtom(display, name, True);
        if (atom == None || !XkbGetNamedIndicator(display, atom, nullptr, &state, nullptr, nullptr))
            return false;
        on = state;
        return true;
    };
    KeyboardLocks locks;
    if (!indicator("Num Lock", locks.numLock) || !indicator("Caps Lock", locks.capsLock))
        return std::nullopt;
    return locks;
#else
    return std::nullopt;
#endif
}

} // namespace platform
