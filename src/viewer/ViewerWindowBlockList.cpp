// The main window's side of the block list: the "Sperrliste" view beside the
// contacts and "Nummer sperren" on a call of the log grid.
#include "viewer/ViewerWindow.h"

#include "platform/MessageBox.h"
#include "shared/ContactDatabase.h"
#include "shared/Settings.h"
#include "viewer/blocklist/BlockListView.h"
#include "viewer/blocklist/BlockRuleHits.h"
#include "viewer/log/LogDays.h"

#include <QStackedWidget>

namespace viewer {

namespace {

NumberNormaliser normaliserOf(const Settings *settings)
{
    return NumberNormaliser(settings ? settings->countryCode : QStringLiteral("49"));
}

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
        platform::ShowInformation(QStringLiteral("Zu diesem Anruf ist keine Nummer gespeichert."));
        return;
    }
    if (addBlockRule(this, &contactDatabase_->databaseConnection, proposals, normaliser) && blockListFrame_)
        blockListFrame_->reload();
}

void ViewerWindow::blockRulesChanged()
{
    if (blockListFrame_)
        blockListFrame_->reload();
}

} // namespace viewer
