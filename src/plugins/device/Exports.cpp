// The entry points the settings host resolves by name.
#include "DevicePage.h"

VELMORA_SETTINGS_PAGE_EXPORTS(doravel::SettingsPageForm)
