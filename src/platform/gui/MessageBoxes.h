#pragma once
// The dialog boxes behind platform::ShowError / ShowInformation / AskYesNo.
#include "platform/MessageBox.h"

class QMessageBox;
class QWidget;

namespace platform {

// A box for one message, not yet shown: error = Critical with OK,
// information = Information with OK, question = Warning with "Ja"/"Nein"
// (default "Ja"). CR LF in the text become line breaks.
QMessageBox *CreateMessageBox(MessageKind kind, const QString &text, QWidget *parent = nullptr);

// Installs the handler that shows these boxes modally.
void InstallMessageBoxHandler();

} // namespace platform
