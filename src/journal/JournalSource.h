#pragma once
// The viewer's side of the call journal: reads a day of the office's calls
// and says when the journal changed. The server announces every new or
// changed call (LISTEN/NOTIFY), so nothing is polled; announcements that
// come close together give one changed(), a stream of them one every 250 ms
// (the viewer reads the day once per changed()). A connection lost with a server
// restart is made again (tried every retry interval while the server is
// away), and changed() follows, since announcements may have been missed.
#include "journal/JournalDay.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;

class JournalSource : public QObject {
    Q_OBJECT
public:
    explicit JournalSource(QString connectPath, QObject *parent = nullptr);
    ~JournalSource() override;

    // Connects and listens; false with the reason in *error (it then keeps
    // trying every retry interval until stop()).
    bool start(QString *error);
    // No more attempts while nobody looks (a connection made stays).
    void stop();
    bool isListening() const { return listening_; }
    // Throws EADSDatabaseError.
    std::vector<JournalCall> readDay(QDate day, const QString &desk = QString());
    void setRetryMs(int ms) { retry_.setInterval(ms); }

signals:
    void changed();

private:
    bool connectListener(QString *error);
    void dropListener();
    void checkListener();

    QString connectPath_;
    QString listenName_;
    QString queryName_;
    bool listening_ = false;
    bool wanted_ = false;
    std::unique_ptr<QSocketNotifier> watch_;
    static constexpr int kQuietMs = 20;
    static constexpr qint64 kBurstMs = 250;
    QTimer coalesce_;
    QElapsedTimer lastChange_;
    QTimer retry_;
};
