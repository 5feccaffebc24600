#pragma once

// The running application's door for a second launch: the desktop opens
// "velko:" addresses (the web sign-in's return) by starting `velko <address>`,
// and that process hands the address to the running instance over a local
// socket, then quits.
//
// The socket lives in a per-user folder under the runtime folder
// ($XDG_RUNTIME_DIR/velko), made 0700 and checked to belong to this user;
// only this user's processes can connect, and a connecting peer of another
// user is dropped. Addresses are never logged: they carry sign-in codes.
//
// A connection carries one message, one line of at most maxMessageBytes,
// answered "ok" or "no", and is then closed. A longer line is refused whole,
// and a peer that has not sent its line within a few seconds is cut off.
//
//   InstanceChannel channel;
//   if (!channel.listen())                                   // another instance runs
//       return InstanceChannel::forward(address) ? 0 : 1;
//   QObject::connect(&channel, &InstanceChannel::addressReceived, ...);

#include <QtCore/QObject>
#include <QtCore/QString>

class QLocalServer;
class QLocalSocket;

namespace velko {

class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    // The longest message a peer may send: an address with its query, or a
    // quick message's text and files (at most 100,000 characters, percent-encoded).
    static constexpr qsizetype maxMessageBytes = 2 * 1024 * 1024;
    // How long a peer has for its message once connected.
    static constexpr int defaultPeerTimeLimit = 5000;

    // "<runtime folder>/velko/instance"; the folder is made (0700) when missing.
    // Empty when the folder cannot be made private to this user.
    static QString defaultSocketPath(const QString &runtimeFolder = QString());

    explicit InstanceChannel(const QString &socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Starts listening; false when another instance already listens (or the
    // socket cannot be made), with the reason in `error`.
    bool listen(QString *error = nullptr);
    bool isListening() const;
    // Changes the peer's time limit for connections made from now on.
    void setPeerTimeLimit(int milliseconds);

    // Hands `address` to the instance listening at `socketPath`; true when it
    // took it within the time limit.
    static bool forward(const QString &address, const QString &socketPath = defaultSocketPath(),
                        int timeoutMilliseconds = 3000);

signals:
    // A "velko:" address another launch handed over.
    void addressReceived(const QString &address);

private:
    void accept();
    void read(QLocalSocket *socket);

    QString m_path;
    QLocalServer *m_server;
    int m_peerTimeLimit = defaultPeerTimeLimit;
};

} // namespace velko
