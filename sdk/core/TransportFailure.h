#pragma once

// How the client and the event stream read an exchange that brought no reply.
//
//   std::exception_ptr caught;
//   try { reply = co_await session.perform(request); } catch (...) { caught = std::current_exception(); }
//   if (caught) {
//       const TransportFailure failure = TransportFailure::read(caught); // rethrows a cancellation
//       if (!failure.mayRetry() || !retryLeft)
//           throw failure.finalError();
//   }

#include "sdk/core/VRAXError.h"

#include <QtCore/QString>

#include <exception>

namespace vrax {

class TransportFailure
{
public:
    enum class Kind {
        notHTTP,  // the server's answer was no HTTP reply: asking again does not help
        timedOut, // nothing arrived within the request's time-out
        failed,   // refused, reset, dropped mid-body, TLS, name lookup...
        tooLarge, // the reply passed the most the client reads: asking again does not help
    };

    // Reads an error thrown by the transport. A cancellation of the calling
    // task and a VRAXError are no transport failure: they are rethrown as
    // they are.
    static TransportFailure read(std::exception_ptr error);

    Kind kind() const { return m_kind; }
    bool mayRetry() const { return m_kind != Kind::notHTTP && m_kind != Kind::tooLarge; }
    // The transport's own description (never a body or a credential).
    const QString &description() const { return m_description; }

    // VRAXError::connection carrying the transport's error.
    VRAXError connectionError() const;
    // What a send ends with when it tries no more: VRAXError::timeout after a
    // time-out, VRAXError::decoding (without a body) for a reply too large to
    // read, the connection error otherwise.
    VRAXError finalError() const;

private:
    TransportFailure(Kind kind, QString description, std::exception_ptr error);

    Kind m_kind;
    QString m_description;
    std::exception_ptr m_error;
};

} // namespace vrax
