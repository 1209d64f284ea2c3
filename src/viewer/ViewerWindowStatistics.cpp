// The "Statistik" panel of the main window: its frame, and what a click on a
// bar (its day in the log) or a caller (the contact, else the search) opens.
#include "viewer/ViewerWindow.h"

#include "journal/JournalSource.h"
#include "platform/AppDir.h"
#include "shared/ContactDatabase.h"
#include "viewer/contacts/ContactDetailsWindow.h"
#include "viewer/statistics/CallerContact.h"
#include "viewer/statistics/StatisticsCache.h"
#include "viewer/statistics/StatisticsView.h"
#include "widgets/NavigationBar.h"

#include <QLineEdit>
#include <QStackedWidget>

namespace viewer {

void ViewerWindow::showStatistics()
{
    freeFrames();
    if (!statisticsFrame_) {
        // Kept while the window lives: its cache makes the next look quick.
        statisticsFrame_ = new StatisticsView(platform::DataPath(QString::fromLatin1(kStatisticsCacheName)), contentStack_);
        contentStack_->addWidget(statisticsFrame_);
        connect(statisticsFrame_, &StatisticsView::dayRequested, this,
                [this](const QDate &day) {
                    if (statisticsFrame_->countsJournal())
                        showOfficeDay(day);
                    else
                        openSearchHit(SearchHit{day, QString(), LogRow{}, QString()});
                });
        connect(statisticsFrame_, &StatisticsView::callerRequested, this, [this](const QString &caller) {
            // A contact's label opens the contact; anything else the search.
            if (const auto id = ContactIdOfCaller(&contactDatabase_->databaseConnection, caller)) {
                ContactDetailsWindow form(&contactDatabase_->databaseConnection, this);
                form.setContactId(*id);
                form.setCallLogFolder(LogFolder(settings_.get()));
                form.setCallFinder(callFinder());
                form.exec();
                return;
            }
            navigationBar_->setActivePanel(ListPanel);
            searchField_->setText(caller);
            searchField_->setFocus();
        });
    }
    contentStack_->setCurrentWidget(statisticsFrame_);
    refreshStatistics();
}

void ViewerWindow::refreshStatistics()
{
    // Counted again only while shown; the monitor's news reach it here.
    if (!statisticsFrame_ || contentStack_->currentWidget() != statisticsFrame_)
        return;
    statisticsFrame_->setLogFolder(LogFolder(settings_.get()));
    statisticsFrame_->setJournal(showsOffice() ? journalSource_->connectPath() : QString());
    statisticsFrame_->refresh();
}

} // namespace viewer
