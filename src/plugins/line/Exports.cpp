// The entry points the settings host resolves by name.
#include "LinePage.h"

VELMORA_SETTINGS_PAGE_EXPORTS(line::SettingsPageForm)
