/*
 * Every message goes through dispatch(), which picks one handler under a mutex: a live
 * RecordingMessages first, then the installed dialog handler unless VELMORA_MSGBOX_LOG is set,
 * else defaultHandler, which writes one line to the log file or to stderr. A caption reaches
 * handlers only through a thread-local that ShowError sets for the length of its call.
 */
#include "MessageBox.h"

#include <QFile>
#include <QMutex>
#include <cstdio>
#include <utility>

namespace platform {
namespace {

QMutex handlerMutex;
// Per thread, so a caption set by ShowError on one thread is never seen by a message shown on
// another.
thread_local QString currentCaption;
MessageHandler boxHandler;       // the program's dialog boxes
MessageHandler recordingHandler; // tests: wins over everything else

const char *kindName(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error: return "Fehler";
    case MessageKind::Information: return "Information";
    case MessageKind::Question: return "Frage";
    }
    return "?";
}

bool defaultHandler(MessageKind kind, const QString &text)
{
    const QByteArray logPath = qgetenv("VELMORA_MSGBOX_LOG");
    bool answer = true;
    // Only the exact text Nein answers no; unset or any other value answers yes, and kinds other
    // than questions always give true.
    if (kind == MessageKind::Question)
        answer = qgetenv("VELMORA_MSGBOX_ANSWER") != "Nein";
    const QByteArray line = QByteArray(kindName(kind)) + ": " + text.toUtf8() + "\n";
    if (!logPath.isEmpty()) {
        QFile f(QString::fromLocal8Bit(logPath));
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(line);
    } else {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
    return answer;
}

bool dispatch(MessageKind kind, const QString &text)
{
    // The handler is copied out and called after the lock is dropped, so it may itself call
    // SetMessageHandler or show a message without taking the mutex twice.
    MessageHandler h;
    {
        QMutexLocker lock(&handlerMutex);
        h = recordingHandler;
        // The log-file seam wins over the dialog boxes, so a whole program can
        // be driven without a person at the screen.
        if (!h && qgetenv("VELMORA_MSGBOX_LOG").isEmpty())
            h = boxHandler;
    }
    return h ? h(kind, text) : defaultHandler(kind, text);
}

MessageHandler swapHandler(MessageHandler &slot, MessageHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    MessageHandler previous = std::move(slot);
    slot = std::move(handler);
    return previous;
}

} // namespace

void ShowError(const QString &text) { dispatch(MessageKind::Error, text); }

void ShowError(const QString &text, const QString &caption)
{
    // Restoring the old value keeps an outer caption in place when a handler shows a nested error.
    const QString previous = std::exchange(currentCaption, caption);
    dispatch(MessageKind::Error, text);
    currentCaption = previous;
}

QString CurrentMessageCaption() { return currentCaption; }
void ShowInformation(const QString &text) { dispatch(MessageKind::Information, text); }
bool AskYesNo(const QString &text) { return dispatch(MessageKind::Question, text); }

MessageHandler SetMessageHandler(MessageHandler handler) { return swapHandler(boxHandler, std::move(handler)); }

RecordingMessages::RecordingMessages(bool answer) : answer_(answer)
{
    // The handler keeps this, so it is only installed while this object lives; the destructor puts
    // the previous handler back, which makes nested recorders unwind in reverse order.
    previous_ = swapHandler(recordingHandler, [this](MessageKind kind, const QString &text) {
        records_.push_back({kind, text, currentCaption});
        return kind == MessageKind::Question ? answer_ : true;
    });
}

RecordingMessages::~RecordingMessages() { swapHandler(recordingHandler, std::move(previous_)); }

QStringList RecordingMessages::texts() const
{
    QStringList out;
    for (const auto &r : records_)
        out << r.text;
    return out;
}

} // namespace platform
