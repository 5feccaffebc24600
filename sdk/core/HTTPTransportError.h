#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

namespace vrax {

// How an HTTP exchange failed without giving a reply. The client turns these
// into VRAXError; a cancellation of the calling task is not one of them (it is
// CancellationError).
class HTTPTransportError : public std::exception
{
public:
    enum class Kind {
        timeout,     // nothing arrived for the request's time-out
        cancelled,   // the transfer was cancelled (HTTPStreamReply::cancel), not the task
        badResponse, // the server's answer was not an HTTP reply
        connection,  // any other failure: refused, reset, dropped mid-body, a body that
                     // did not decompress, TLS, DNS...
        tooLarge,    // the body passed the most the reader accepts
    };

    HTTPTransportError(Kind kind, QString message, int networkError = 0);
    // tooLarge, saying the limit.
    static HTTPTransportError replyTooLarge(qint64 limit);

    Kind kind() const { return m_kind; }
    // Human-readable, without the request's body or credentials.
    const QString &message() const { return m_message; }
    // QNetworkReply::NetworkError of the failure, 0 when there was none.
    int networkError() const { return m_networkError; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    int m_networkError;
    QByteArray m_what;
};

} // namespace vrax
