#pragma once
// Qt's own texts (print and file dialogs, context menus, standard buttons) in
// German, as every text of our own is.
class QCoreApplication;

namespace platform {

// Installs Qt's German catalogue (Debian qt6-translations-l10n) on the
// application; false, and Qt's English texts, when it is not installed.
bool InstallQtTranslations(QCoreApplication *app);

} // namespace platform
