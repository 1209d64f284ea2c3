#pragma once
// Modal message boxes. The programs show errors, notes and Ja/Nein questions;
// what actually shows them is a handler: the widgets layer installs one that
// opens a QMessageBox, tests install a recording one, and with
// VELMORA_MSGBOX_LOG=<file> every message is appended to that file instead and
// the default answer (VELMORA_MSGBOX_ANSWER=Ja|Nein, default Ja) is given.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace platform {

enum class MessageKind { Error, Information, Question };

struct MessageRecord {
    MessageKind kind;
    QString text;
    QString caption;  // empty: the program's name
};

// Returns true for "Ja" (and for an acknowledged OK box).
using MessageHandler = std::function<bool(MessageKind, const QString &text)>;

void ShowError(const QString &text);
// An error box with its own caption instead of the program's name.
void ShowError(const QString &text, const QString &caption);
// For handlers: the caption of the message being shown (empty: the program's name).
QString CurrentMessageCaption();
void ShowInformation(const QString &text);
bool AskYesNo(const QString &text);

// Installs the program's dialog-box handler; returns the previous one. It is
// bypassed while VELMORA_MSGBOX_LOG is set; without any handler messages go
// to that log file or to stderr.
MessageHandler SetMessageHandler(MessageHandler handler);

// Test helper: records every message while alive and answers questions with
// `answer`.
class RecordingMessages {
public:
    explicit RecordingMessages(bool answer = true);
    ~RecordingMessages();
    RecordingMessages(const RecordingMessages &) = delete;
    RecordingMessages &operator=(const RecordingMessages &) = delete;

    const std::vector<MessageRecord> &records() const { return records_; }
    QStringList texts() const;
    void clear() { records_.clear(); }
    void setAnswer(bool answer) { answer_ = answer; }

private:
    std::vector<MessageRecord> records_;
    bool answer_;
    MessageHandler previous_;
};

} // namespace platform
