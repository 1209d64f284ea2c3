#pragma once
// The viewer's side of the call journal: reads a day of the office's calls
// and says when the journal changed. The server announces every new or
// changed call (LISTEN/NOTIFY), so nothing is polled; announcements that
// come close together give one changed(), a stream of them one every 250 ms
// (the viewer reads the day once per changed()). A connection lost with a server
// restart is made again (tried every retry interval while the server is
// away), and changed() follows, since announcements may have been missed.
// The listening connection lives on a thread of its own: a server that does
// not answer blocks its connect for seconds, never the caller's thread.
#include "journal/JournalDay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>
#include <QTimer>

// A connection to the journal for the calling thread alone, closed with it.
class JournalConnection {
public:
    // Throws EADSDatabaseError.
    explicit JournalConnection(const QString &connectPath);
    ~JournalConnection();
    JournalConnection(const JournalConnection &) = delete;
    JournalConnection &operator=(const JournalConnection &) = delete;
    QSqlDatabase database() const;

private:
    QString name_;
};

// Reads a day over a connection of the calling thread's own, closed again
// (a Qt connection belongs to the thread that opened it), so any thread may
// call it. Throws EADSDatabaseError.
std::vector<JournalCall> ReadJournalDayFromServer(const QString &connectPath, QDate day, const QString &desk = QString());

class JournalSource : public QObject {
    Q_OBJECT
public:
    explicit JournalSource(QString connectPath, QObject *parent = nullptr);
    ~JournalSource() override;

    // Connects and listens, without waiting for the server; a first attempt
    // that fails is told by failed(), then it keeps trying every retry
    // interval until stop().
    void start();
    // No more attempts while nobody looks (a connection made stays).
    void stop();
    bool isListening() const { return listening_; }
    const QString &connectPath() const { return connectPath_; }
    // Blocks while the server answers; see ReadJournalDayFromServer.
    std::vector<JournalCall> readDay(QDate day, const QString &desk = QString()) const;
    void setRetryMs(int ms);

signals:
    void changed();
    void failed(const QString &error);

private:
    class Listener;
    void announced();
    void setListening(bool on, bool again);

    QString connectPath_;
    bool listening_ = false;
    static constexpr int kQuietMs = 20;
    static constexpr qint64 kBurstMs = 250;
    QTimer coalesce_;
    QElapsedTimer lastChange_;
    QThread thread_;
    Listener *listener_ = nullptr; // lives on thread_
};
