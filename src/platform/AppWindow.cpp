#include "AppWindow.h"

#include "RuntimeDir.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <chrono>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr int kConnectTimeoutMs = 500;
// A sender writes its frame and closes at once; one that lingers is dropped.
constexpr int kIdleTimeoutMs = 2000;
// Connections read at the same time; further ones wait, unread but not lost.
constexpr int kMaxPendingConnections = 64;
// A socket file that refused is tried again after this even when unchanged.
constexpr qint64 kRefusedRetryMs = 1000;

const QEvent::Type kAppMessageEvent = QEvent::Type(QEvent::registerEventType());

class AppMessageEvent : public QEvent {
public:
    explicit AppMessageEvent(const WindowMessage &m) : QEvent(kAppMessageEvent), message(m) {}
    WindowMessage message;
};

// Connects to a window's socket; the caller writes (or not) and closes.
bool connectTo(const QString &title, QLocalSocket &socket)
{
    const QString path = AppWindowPath(title);
    if (path.isEmpty())
        return false;
    socket.connectToServer(path, QIODevice::WriteOnly);
    return socket.waitForConnected(kConnectTimeoutMs);
}

void closeGently(QLocalSocket &socket)
{
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kConnectTimeoutMs);
}

enum class PostResult { Posted, Refused, Failed };

// Refused only when the socket file exists and nobody listens on it; a full
// queue of a live program is a plain failure (it must not be remembered).
PostResult postBytes(const QString &title, const QByteArray &bytes)
{
    QLocalSocket socket;
    if (!connectTo(title, socket))
        return socket.error() == QLocalSocket::ConnectionRefusedError ? PostResult::Refused : PostResult::Failed;
    bool ok = socket.write(bytes) == bytes.size();
    ok = ok && (socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kConnectTimeoutMs));
    closeGently(socket);
    return ok ? PostResult::Posted : PostResult::Failed;
}

PostResult postFrame(const QString &title, const WindowMessage &m) { return postBytes(title, EncodeAppFrame(m)); }

// The bytes of the message that begins so: a frame, plus the count a data
// frame announces.
qsizetype messageLength(const QByteArray &head)
{
    WindowMessage m;
    if (!DecodeAppFrame(head.left(kAppFrameSize), m) || m.msg != kMsgCopyData || m.lParam < 1 || m.lParam > kMaxCopyData)
        return kAppFrameSize;
    return kAppFrameSize + m.lParam;
}

qint64 steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

QByteArray EncodeAppFrame(const WindowMessage &m)
{
    QByteArray out(kAppFrameSize, Qt::Uninitialized);
    qToLittleEndian<qint32>(m.msg, out.data());
    qToLittleEndian<qint32>(m.wParam, out.data() + 4);
    qToLittleEndian<qint32>(m.lParam, out.data() + 8);
    return out;
}

bool DecodeAppFrame(const QByteArray &data, WindowMessage &out)
{
    if (data.size() != kAppFrameSize)
        return false;
    out.msg = qFromLittleEndian<qint32>(data.constData());
    out.wParam = qFromLittleEndian<qint32>(data.constData() + 4);
    out.lParam = qFromLittleEndian<qint32>(data.constData() + 8);
    return true;
}

QByteArray EncodeDataFrame(int msg, const QByteArray &data)
{
    return EncodeAppFrame({kMsgCopyData, msg, int32_t(data.size())}) + data;
}

bool DecodeAppMessage(const QByteArray &data, WindowMessage &out)
{
    WindowMessage head;
    if (data.size() < kAppFrameSize || !DecodeAppFrame(data.left(kAppFrameSize), head))
        return false;
    if (head.msg != kMsgCopyData)
        return DecodeAppFrame(data, out);
    if (messageLength(data) != data.size() || data.size() == kAppFrameSize)
        return false;
    out = WindowMessage{head.wParam, 0, 0, data.mid(kAppFrameSize)};
    return true;
}

QString AppWindowPath(const QString &title, QString *error)
{
    if (title.isEmpty() || title.contains(QLatin1Char('/')) || title.contains(QChar(0))) {
        if (error)
            *error = QStringLiteral("Ungültiger Anwendungstitel \"%1\".").arg(title);
        return QString();
    }
    const QString folder = RuntimeFolder(error);
    if (folder.isEmpty())
        return QString();
    return folder + QStringLiteral("/TApplication.") + title;
}

bool FindWindow(const QString &className, const QString &title)
{
    if (className != QLatin1String("TApplication"))
        return false;
    QLocalSocket socket;
    if (!connectTo(title, socket))
        return false;
    closeGently(socket);
    return true;
}

bool PostMessage(const QString &title, int msg, int wParam, int lParam)
{
    return postFrame(title, {msg, wParam, lParam}) == PostResult::Posted;
}

bool PostDataMessage(const QString &title, int msg, const QByteArray &data)
{
    if (data.isEmpty() || data.size() > kMaxCopyData)
        return false;
    return postBytes(title, EncodeDataFrame(msg, data)) == PostResult::Posted;
}

bool WindowPoster::post(int msg, int wParam, int lParam)
{
    if (nativePath_.isEmpty()) {
        const QString path = AppWindowPath(title_);
        if (path.isEmpty())
            return false;
        nativePath_ = QFile::encodeName(path);
    }
    struct stat st{};
    if (::lstat(nativePath_.constData(), &st) != 0)
        return false; // no socket file: the program does not run
    const FileId file{quint64(st.st_dev), quint64(st.st_ino),
                      qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
    if (refused_ && file == refusedFile_ && steadyMs() - refusedAtMs_ < kRefusedRetryMs)
        return false;
    refused_ = false;
    // The full post checks the runtime folder again before it connects.
    const PostResult result = postFrame(title_, {msg, wParam, lParam});
    if (result == PostResult::Refused) {
        refused_ = true;
        refusedFile_ = file;
        refusedAtMs_ = steadyMs();
    }
    return result == PostResult::Posted;
}

ApplicationWindow::ApplicationWindow(QString title, QObject *parent) : QObject(parent), title_(std::move(title)) {}

ApplicationWindow::~ApplicationWindow() { close(); }

bool ApplicationWindow::isListening() const { return server_ && server_->isListening(); }

bool ApplicationWindow::listen(QString *error)
{
    if (isListening())
        return true;
    const QString path = AppWindowPath(title_, error);
    if (path.isEmpty())
        return false;

    {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            closeGently(probe);
            if (error)
                *error = QStringLiteral("\"%1\" läuft bereits.").arg(title_);
            return false;
        }
    }
    // Nobody answers: the file (if any) was left behind by a program that died.
    QLocalServer::removeServer(path);

    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    server->setMaxPendingConnections(kMaxPendingConnections);
    if (!server->listen(path)) {
        if (error)
            *error = QStringLiteral("Das Anwendungsfenster \"%1\" kann nicht angelegt werden: %2")
                         .arg(title_, server->errorString());
        delete server;
        return false;
    }
    server_ = server;
    path_ = path;
    connect(server_, &QLocalServer::newConnection, this, &ApplicationWindow::onNewConnection);
    return true;
}

void ApplicationWindow::close()
{
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    pending_.clear();
    if (server_) {
        server_->close(); // removes the socket file
        delete server_;
        server_ = nullptr;
    }
    path_.clear();
}

void ApplicationWindow::onNewConnection()
{
    // A connection taken from the server is read to its end; the rest waits
    // in the server's queue (and the system's) until a reader is free.
    while (server_ && pending_.size() < kMaxPendingConnections) {
        QLocalSocket *socket = server_->nextPendingConnection();
        if (!socket)
            break;
        socket->setReadBufferSize(kAppFrameSize + kMaxCopyData + 1);
        pending_.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        QTimer::singleShot(kIdleTimeoutMs, socket, [this, socket] {
            if (pending_.contains(socket))
                drop(socket);
        });
        // The peer may already have written and closed before we looked.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
        if (pending_.contains(socket) && socket->state() == QLocalSocket::UnconnectedState)
            onDisconnected(socket);
    }
}

void ApplicationWindow::onReadyRead(QLocalSocket *socket)
{
    auto it = pending_.find(socket);
    if (it == pending_.end())
        return;
    // Read no more than one byte past the message: enough to know it is too long.
    for (;;) {
        const QByteArray got = socket->read(messageLength(*it) + 1 - it->size());
        if (got.isEmpty())
            return;
        it->append(got);
        if (it->size() > messageLength(*it)) {
            drop(socket);
            return;
        }
    }
}

void ApplicationWindow::drop(QLocalSocket *socket)
{
    pending_.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // A reader is free again for a connection that waits.
    if (server_ && server_->hasPendingConnections())
        QMetaObject::invokeMethod(this, &ApplicationWindow::onNewConnection, Qt::QueuedConnection);
}

void ApplicationWindow::onDisconnected(QLocalSocket *socket)
{
    if (!pending_.contains(socket))
        return;
    onReadyRead(socket); // bytes still buffered after the close
    const auto it = pending_.constFind(socket);
    if (it == pending_.constEnd())
        return; // dropped as too long
    const QByteArray data = *it;
    pending_.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (server_ && server_->hasPendingConnections())
        QMetaObject::invokeMethod(this, &ApplicationWindow::onNewConnection, Qt::QueuedConnection);

    WindowMessage m;
    if (!DecodeAppMessage(data, m))
        return; // short or empty (FindWindow's probe): nothing to deliver
    if (!accepted_.isEmpty() && !accepted_.contains(m.msg))
        return;
    // Queued, so the hook runs from the event loop like any other message.
    QCoreApplication::postEvent(this, new AppMessageEvent(m));
}

bool ApplicationWindow::event(QEvent *e)
{
    if (e->type() != kAppMessageEvent)
        return QObject::event(e);
    const WindowMessage m = static_cast<AppMessageEvent *>(e)->message;
    const bool handled = hook_ && hook_(m);
    if (!handled)
        emit messageReceived(m.msg, m.wParam, m.lParam);
    return true;
}

} // namespace platform
