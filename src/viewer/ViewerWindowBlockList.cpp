// The main window's side of the block list: the "Sperrliste" view beside the
// contacts, and a call of the log grid: "Nummer sperren", or its contact.
#include "viewer/ViewerWindow.h"

#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"
#include "shared/ContactNumbers.h"
#include "shared/Settings.h"
#include "viewer/blocklist/BlockListView.h"
#include "viewer/blocklist/BlockRuleHits.h"
#include "viewer/contacts/ContactEditWindows.h"
#include "viewer/log/LogDays.h"
#include "viewer/statistics/CallerContact.h"

#include <QStackedWidget>

namespace viewer {

namespace {

NumberNormaliser normaliserOf(const Settings *settings)
{
    return NumberNormaliser(settings ? settings->countryCode : QStringLiteral("49"));
}

const QString kNoNumberOfCall = QStringLiteral("Zu diesem Anruf ist keine Nummer gespeichert.");

} // namespace

void ViewerWindow::ShowBlockListView()
{
    if (blockListFrame_)
        return;
    freeFrames();
    blockListFrame_ = new BlockListView(&contactDatabase_->databaseConnection, LogFolder(settings_.get()),
                                        normaliserOf(settings_.get()), contentStack_);
    contentStack_->addWidget(blockListFrame_);
    contentStack_->setCurrentWidget(blockListFrame_);
}

void ViewerWindow::blockNumberOfCall(const QString &callerCell)
{
    const NumberNormaliser normaliser = normaliserOf(settings_.get());
    const QStringList proposals = blockPatternProposals(loggedNumberOf(callerCell), normaliser);
    if (proposals.isEmpty()) {
        platform::ShowInformation(kNoNumberOfCall);
        return;
    }
    if (addBlockRule(this, &contactDatabase_->databaseConnection, proposals, normaliser) && blockListFrame_)
        blockListFrame_->reload();
}

void ViewerWindow::openContactOfCall(const QString &callerCell)
{
    if (!contactDatabase_ || !contactWindows_)
        return;
    const QString number = loggedNumberOf(callerCell);
    if (number.isEmpty()) {
        // Logged by the contact's label.
        if (const auto id = ContactIdOfCaller(&contactDatabase_->databaseConnection, callerCell))
            contactWindows_->createConDataEdit(*id, QString());
        else
            platform::ShowInformation(kNoNumberOfCall);
        return;
    }
    const QString key = NormalizeNumber(number);
    if (key.isEmpty()) {
        platform::ShowInformation(kNoNumberOfCall);
        return;
    }
    // A number saved since the call opens its contact; an unknown one a new contact.
    const int id = contactDatabase_->lookupCaller(key).contactId;
    contactWindows_->createConDataEdit(std::max(id, 0), id > 0 ? QString() : number);
}

void ViewerWindow::blockRulesChanged()
{
    if (blockListFrame_)
        blockListFrame_->reload();
}

} // namespace viewer
