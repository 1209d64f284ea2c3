/*
 * Builds the message boxes and installs a handler that shows them modally over the active window
 * and turns the clicked button into the handler's answer.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace platform {

QMessageBox *CreateMessageBox(MessageKind kind, const QString &text, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    const QString caption = CurrentMessageCaption();
    box->setWindowTitle(caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption);
    // Plain text, so markup-like characters in a message are shown as typed.
    box->setTextFormat(Qt::PlainText);
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box->setText(shown);
    switch (kind) {
    case MessageKind::Error:
        box->setIcon(QMessageBox::Critical);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Information:
        box->setIcon(QMessageBox::Information);
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case MessageKind::Question: {
        box->setIcon(QMessageBox::Warning);
        QPushButton *yes = box->addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
        QPushButton *no = box->addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
        // Enter answers yes; Escape or closing the box counts as a click on "Nein".
        box->setDefaultButton(yes);
        box->setEscapeButton(no);
        break;
    }
    }
    return box;
}

void InstallMessageBoxHandler()
{
    SetMessageHandler([](MessageKind kind, const QString &text) {
        // The unique_ptr deletes the box after exec, so boxes do not pile up as children of the
        // active window.
        std::unique_ptr<QMessageBox> box(CreateMessageBox(kind, text, QApplication::activeWindow()));
        box->exec();
        // Error and information boxes always report true; only a question reports whether the
        // Yes-role button was clicked.
        if (kind != MessageKind::Question)
            return true;
        return box->buttonRole(box->clickedButton()) == QMessageBox::YesRole;
    });
}

} // namespace platform
