/*
 * A dialog that shows one contact's number page, together with a helper that fills a card label
 * with a contact's card. The page is built anew on every show. With a call finder and a call-log
 * folder, the page appears at once without calls, and ContactCallsAsker's answer later replaces it
 * with pageWithoutCalls_ plus the call lines. Otherwise the calls are read in place and inserted
 * before the page's last three lines. Any link on the page closes the dialog.
 */
#include "viewer/contacts/ContactDetailsWindow.h"

#include "viewer/contacts/ContactCallIndex.h"
#include "viewer/contacts/ContactDataHtml.h"
#include "viewer/contacts/ContactViewParts.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "shared/Dataset.h"
#include "widgets/HtmlLabel.h"

#include <QApplication>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace viewer {

// On no contact, or on a database error after the message, the label gets the empty card and
// nothing is returned. Otherwise the label shows the card and calls, and the data read is returned
// to the caller.
std::optional<ContactCardRead> fillContactCard(HtmlLabel *control, DatabaseConnection *connection, int id,
                                               const QString &callLogFolder)
{
    if (!control)
        return std::nullopt;
    try {
        std::optional<ContactCardRead> read = ReadContactCardData(connection, id);
        if (!read) {
            control->setLines(EmptyContactCard());
            return std::nullopt;
        }
        control->setLines(ContactCardLines(read->card, read->numbers)
                          + ContactCallLines(read->card.contbez, read->numbers, callLogFolder));
        return read;
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# _getHTMLcontactdata - SetHTMLStaticText\r\n")
                            + platform::describeException(e));
        control->setLines(EmptyContactCard());
        return std::nullopt;
    }
}

namespace {

// The last calls go above the page's closing link.
QStringList withCalls(QStringList page, const QStringList &calls)
{
    // The insert point precedes the three closing lines of NumberPageLines and NoNumberDataPage;
    // with no calls the page comes back unchanged.
    const qsizetype at = page.size() - 3;
    for (qsizetype i = 0; i < calls.size(); ++i)
        page.insert(at + i, calls[i]);
    return page;
}

} // namespace

ContactDetailsWindow::ContactDetailsWindow(DatabaseConnection *connection, QWidget *parent)
    : QDialog(parent), connection_(connection)
{
    setWindowTitle(QStringLiteral("Kommunikationsdaten"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    resize(444, 227);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: white; border: none; }"));
    textLabel_ = new HtmlLabel;
    textLabel_->setObjectName(QStringLiteral("HTMLStaticText1"));
    textLabel_->setAutoFillBackground(true);
    QPalette pal = textLabel_->palette();
    pal.setColor(QPalette::Window, Qt::white);
    textLabel_->setPalette(pal);
    textLabel_->setImages({ContactCardPicture(16)});
    textLabel_->setLinkColor(QColor(0x00, 0x80, 0x00));
    textLabel_->setLinkHints(true);
    scroll->setWidget(textLabel_);
    layout->addWidget(scroll, 1);
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    layout->addWidget(statusBar_);
    // Every link closes the dialog; the only link the page builders emit is the close link.
    connect(textLabel_, &HtmlLabel::anchorClicked, this, [this] { close(); });
    calls_ = new ContactCallsAsker(this);
    connect(calls_, &ContactCallsAsker::answered, this, [this](const std::vector<ContactCall> &calls) {
        // An empty answer leaves the page already shown untouched.
        if (!calls.empty())
            textLabel_->setLines(withCalls(pageWithoutCalls_, LastCallLines(calls)));
    });
}


void ContactDetailsWindow::setCallFinder(ContactCallFinder *finder)
{
    calls_->setFinder(finder);
}

void ContactDetailsWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // Filling on each show means a dialog shown again reads the contact afresh.
    fillNumberPage();
}

void ContactDetailsWindow::fillNumberPage()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    calls_->forget(); // a page shown again drops the calls still asked for
    QStringList lines;
    // Without a contact id or an open connection, the no-data page shows whatever label was
    // already stored.
    if (contactId_ == -1 || !connection_ || !connection_->IsConnected()) {
        lines = NoNumberDataPage(contactLabel_);
    } else {
        try {
            const std::optional<QString> label = ReadContactLabel(connection_, contactId_);
            if (!label) {
                platform::ShowError(QStringLiteral(
                    "# ComViewData - SetCommHTMLStaticText\r\nDer Kontakt konnte nicht ermittelt werden!"));
                lines = NoNumberDataPage(contactLabel_);
            } else {
                // The label read from the database replaces the stored one, so the failure paths
                // after this show it.
                contactLabel_ = *label;
                const std::vector<ContactNumberData> numbers = ReadContactNumbers(connection_, contactId_);
                lines = numbers.empty() ? NoNumberDataPage(contactLabel_) : NumberPageLines(contactLabel_, numbers);
                if (calls_->finder() && !callLogFolder_.isEmpty()) {
                    // The page is stored before asking, because the asynchronous answer rebuilds
                    // the shown page from it.
                    pageWithoutCalls_ = lines;
                    calls_->ask(callLogFolder_, ContactForCalls(contactLabel_, numbers), kCardCalls);
                } else {
                    lines = withCalls(lines, ContactCallLines(contactLabel_, numbers, callLogFolder_));
                }
            }
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# ComViewData - SetCommHTMLStaticText\r\n")
                                + platform::describeException(e));
            lines = NoNumberDataPage(contactLabel_);
        }
    }
    // Set on every path, including after a caught error, before the override cursor is restored.
    textLabel_->setLines(lines);
    QApplication::restoreOverrideCursor();
}

} // namespace viewer
