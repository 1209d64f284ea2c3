/*
 * Turns a contact into lines for a THTMLStaticText. SetHTMLStaticText fills a given control from
 * ReadContactCard. Tcomviewdataform is a small top-most dialog that reads the contact's label,
 * numbers and recent calls each time it is shown and lays them out as one page. Both fall back to
 * the empty card or the no-number page when data is missing, and they show exceptions in an error
 * box instead of passing them on. setContactId and, if wanted, setCallLogFolder must be called
 * before the dialog is shown.
 */
#include "ContactDataView.h"

#include "ContactDataHtml.h"
#include "ContactViewParts.h"

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "shared/Dataset.h"
#include "widgets/HtmlLabel.h"

#include <QApplication>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>

namespace viewer {

void SetHTMLStaticText(THTMLStaticText *control, TAdsConnection *connection, int id, const QString &callLogFolder)
{
    // A null control is ignored.
    if (!control)
        return;
    try {
        const std::optional<QStringList> card = ReadContactCard(connection, id, callLogFolder);
        // A nullopt card, which is no contact for this id, gives the empty card.
        control->setLines(card ? *card : EmptyContactCard());
    } catch (const std::exception &e) {
        platform::ShowError(QStringLiteral("# _getHTMLcontactdata - SetHTMLStaticText\r\n")
                            + platform::describeException(e));
        // After an error the control still gets the empty card, so no earlier contact stays
        // visible.
        control->setLines(EmptyContactCard());
    }
}

Tcomviewdataform::Tcomviewdataform(TAdsConnection *connection, QWidget *parent)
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
    // Created without a parent; QScrollArea::setWidget takes it over.
    HTMLStaticText1 = new THTMLStaticText;
    HTMLStaticText1->setObjectName(QStringLiteral("HTMLStaticText1"));
    HTMLStaticText1->setAutoFillBackground(true);
    QPalette pal = HTMLStaticText1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    HTMLStaticText1->setPalette(pal);
    HTMLStaticText1->setImages({ContactCardPicture(16)});
    HTMLStaticText1->setLinkColor(QColor(0x00, 0x80, 0x00));
    HTMLStaticText1->setLinkHints(true);
    scroll->setWidget(HTMLStaticText1);
    layout->addWidget(scroll, 1);
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    layout->addWidget(statusBar_);
    // Any clicked link closes the dialog; the link target is not looked at.
    connect(HTMLStaticText1, &THTMLStaticText::anchorClicked, this, [this] { close(); });
}

void Tcomviewdataform::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The page is rebuilt on every show, so a reopened dialog shows current data.
    SetCommHTMLStaticText();
}

void Tcomviewdataform::SetCommHTMLStaticText()
{
    // Every branch below ends at the restore on the last line, because exceptions are caught
    // inside.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList lines;
    // -1 is the unset default. The page then uses whatever contactLabel_ holds, which may be empty
    // or left from an earlier show.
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
                // Kept so contactLabel() returns it after the show.
                contactLabel_ = *label;
                const std::vector<ContactNumberData> numbers = ReadContactNumbers(connection_, contactId_);
                lines = numbers.empty() ? NoNumberDataPage(contactLabel_) : NumberPageLines(contactLabel_, numbers);
                // The last calls go above the closing link.
                const QStringList calls = ContactCallLines(contactLabel_, numbers, callLogFolder_);
                // The last three lines of the page are the closing part. For a 10-line page, at is
                // 7, the calls go to rows 7, 8 and so on in order, and the closing three lines
                // move down below them.
                const qsizetype at = lines.size() - 3;
                for (qsizetype i = 0; i < calls.size(); ++i)
                    lines.insert(at + i, calls[i]);
            }
        } catch (const std::exception &e) {
            platform::ShowError(QStringLiteral("# ComViewData - SetCommHTMLStaticText\r\n")
                                + platform::describeException(e));
            lines = NoNumberDataPage(contactLabel_);
        }
    }
    HTMLStaticText1->setLines(lines);
    QApplication::restoreOverrideCursor();
}

} // namespace viewer
