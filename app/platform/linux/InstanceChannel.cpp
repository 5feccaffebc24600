#include "app/platform/linux/InstanceChannel.h"

#include "app/platform/Log.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velko {

namespace {

// The folder exists, is a directory of this user and nobody else can enter it.
bool makePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info
    {
    };
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
}

bool peerIsThisUser(QLocalSocket *socket)
{
    struct ucred credentials
    {
    };
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

} // namespace

QString InstanceChannel::defaultSocketPath(const QString &runtimeFolder)
{
    QString base = runtimeFolder;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = QDir(base).filePath(QStringLiteral("velko"));
    if (!makePrivateFolder(folder))
        return QString();
    return QDir(folder).filePath(QStringLiteral("instance"));
}

InstanceChannel::InstanceChannel(const QString &socketPath, QObject *parent)
    : QObject(parent), m_path(socketPath), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(QString *error)
{
    if (m_path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private runtime folder for the instance socket");
        return false;
    }
    // Listening would silently replace a running instance's socket: ask first.
    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(500)) {
        if (error)
            *error = QStringLiteral("another instance is running");
        return false;
    }
    // A socket file left by an instance that crashed: nobody answers on it.
    QLocalServer::removeServer(m_path);
    if (m_server->listen(m_path))
        return true;
    if (error)
        *error = m_server->errorString();
    return false;
}

bool InstanceChannel::isListening() const
{
    return m_server->isListening();
}

void InstanceChannel::setPeerTimeLimit(int milliseconds)
{
    m_peerTimeLimit = milliseconds;
}

void InstanceChannel::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsThisUser(socket)) {
            qCWarning(Log::auth()) << "refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Nothing beyond one message is read, so nothing beyond it is kept.
        socket->setReadBufferSize(maxMessageBytes + 2);
        // A peer that never finishes its message does not hold a connection.
        auto *limit = new QTimer(socket);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, socket, [socket]() {
            qCWarning(Log::auth()) << "closed a connection that sent no message in time";
            socket->abort();
            socket->deleteLater();
        });
        limit->start(m_peerTimeLimit);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void InstanceChannel::read(QLocalSocket *socket)
{
    if (socket->property("velkoAnswered").toBool())
        return; // one message per connection: anything after it is not read
    if (!socket->canReadLine()) {
        // The buffer holds one byte more than the longest line with its end:
        // full without a line's end, the line is too long whatever follows.
        if (socket->bytesAvailable() > maxMessageBytes + 1) {
            qCWarning(Log::auth()) << "dropped an oversized message of more than" << maxMessageBytes << "bytes";
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    const QByteArray line = socket->readLine();
    QByteArray answer = "no\n";
    if (line.size() > maxMessageBytes + 1) {
        // Taken whole or not at all: a cut head of a longer line is not the
        // address that was sent.
        qCWarning(Log::auth()) << "dropped an oversized message of" << line.size() << "bytes";
    } else {
        const QString address = QString::fromUtf8(line.trimmed());
        // Only our own scheme is taken; what it says is never logged.
        if (address.startsWith(QStringLiteral("velko:"))) {
            qCInfo(Log::auth()) << "received an address of" << address.size() << "characters";
            emit addressReceived(address);
            answer = "ok\n";
        } else {
            qCWarning(Log::auth()) << "ignored a message that is not a velko address";
        }
    }
    socket->setProperty("velkoAnswered", true);
    socket->write(answer);
    // Closes once the answer is out; the peer has nothing more to say.
    socket->disconnectFromServer();
}

bool InstanceChannel::forward(const QString &address, const QString &socketPath, int timeoutMilliseconds)
{
    if (socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    QByteArray message = address.toUtf8();
    message.replace('\n', "%0A");
    socket.write(message + '\n');
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    return socket.readLine().trimmed() == "ok";
}

} // namespace velko
