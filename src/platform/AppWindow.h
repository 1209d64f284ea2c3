#pragma once
// Program-to-program messages. Each main program owns an application window,
// found by class "TApplication" and its title; here that window is a local
// socket <runtime folder>/TApplication.<title>. A post connects, writes one
// 12-byte frame (int32 message, wParam, lParam, little-endian) and closes;
// nothing is awaited. The receiver reads every connection it accepts (at most
// one frame plus a byte, within a deadline), drops those that do not carry
// exactly one frame, and queues each good frame into its own event loop, where
// the program's hook (appMessage) sees it. Under a flood it accepts no more
// than it can read; later senders wait in the socket's queue or, when that is
// full, get false from PostMessage.
// A message may carry bytes (PostDataMessage), framed as WM_COPYDATA carries
// them: a frame of kMsgCopyData whose wParam is the message and lParam the
// byte count, then the bytes; the receiver hands on the message with them.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <utility>

class QLocalServer;
class QLocalSocket;

namespace platform {

inline constexpr int kWmUser = 1024;
inline constexpr qsizetype kAppFrameSize = 12;
inline constexpr int kMsgCopyData = 0x004A;
inline constexpr qsizetype kMaxCopyData = 4096;

struct WindowMessage {
    WindowMessage() = default;
    WindowMessage(int32_t m, int32_t w, int32_t l, QByteArray d = QByteArray())
        : msg(m), wParam(w), lParam(l), data(std::move(d))
    {
    }

    int32_t msg = 0;
    int32_t wParam = 0;
    int32_t lParam = 0;
    QByteArray data; // bytes carried along (wParam and lParam are then 0)
};

QByteArray EncodeAppFrame(const WindowMessage &m);
// False unless data is exactly one frame.
bool DecodeAppFrame(const QByteArray &data, WindowMessage &out);
// A message with bytes (1 to kMaxCopyData of them): the frame and the bytes.
QByteArray EncodeDataFrame(int msg, const QByteArray &data);
// What one connection carried: a plain frame, or a data frame with exactly
// its bytes. False for anything else.
bool DecodeAppMessage(const QByteArray &data, WindowMessage &out);

// The socket path of the window with this title, or empty (with *error) when
// the runtime folder is refused.
QString AppWindowPath(const QString &title, QString *error = nullptr);

// True when a program with this window class and title is running. Only the
// class "TApplication" exists.
bool FindWindow(const QString &className, const QString &title);
// Posts one message to the program with this title. False when it is not
// running (which callers skip silently).
bool PostMessage(const QString &title, int msg, int wParam, int lParam);
// Posts msg with bytes along; false as PostMessage, or for no bytes or more
// than kMaxCopyData.
bool PostDataMessage(const QString &title, int msg, const QByteArray &data);

// Posts to one program again and again (the monitor tells the viewer of every
// call). It remembers that the program does not run: while its socket file is
// missing, or is still the file that refused the last connection, a post costs
// one lstat instead of a connect. A program that starts listens on a new
// file, so nothing is skipped that a running program would have received; a
// refused file is tried again at least once a second all the same.
class WindowPoster {
public:
    explicit WindowPoster(QString title) : title_(std::move(title)) {}
    // As PostMessage.
    bool post(int msg, int wParam, int lParam);

private:
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changedNs = 0;
        bool operator==(const FileId &) const = default;
    };

    QString title_;
    QByteArray nativePath_; // empty until the runtime folder was accepted
    bool refused_ = false;
    FileId refusedFile_;
    qint64 refusedAtMs_ = 0;
};

class ApplicationWindow : public QObject {
    Q_OBJECT
public:
    // The hook returns true when it handled the message.
    using Hook = std::function<bool(const WindowMessage &)>;

    explicit ApplicationWindow(QString title, QObject *parent = nullptr);
    ~ApplicationWindow() override;

    const QString &title() const { return title_; }
    // Starts listening. Fails when the runtime folder is refused or a live
    // program already owns the title; a stale socket file is replaced.
    bool listen(QString *error = nullptr);
    void close();
    bool isListening() const;

    void setHook(Hook hook) { hook_ = std::move(hook); }
    // Numbers outside this set are dropped before the hook; empty = all.
    void setAcceptedMessages(QSet<int> numbers) { accepted_ = std::move(numbers); }

signals:
    // A message the hook did not handle.
    void messageReceived(int msg, int wParam, int lParam);

protected:
    bool event(QEvent *e) override;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);
    void onDisconnected(QLocalSocket *socket);
    void drop(QLocalSocket *socket);

    QString title_;
    QString path_;
    QLocalServer *server_ = nullptr;
    QHash<QLocalSocket *, QByteArray> pending_;
    Hook hook_;
    QSet<int> accepted_;
};

} // namespace platform
