// The entry points the settings host resolves by name.
#include "WindowPage.h"

VELMORA_SETTINGS_PAGE_EXPORTS(senvaro::SettingsPageForm)
