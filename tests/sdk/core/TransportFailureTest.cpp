// How a failed exchange is read, and which statuses count as success.
#include "sdk/core/TransportFailure.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/async/CancellationError.h"

#include <gtest/gtest.h>

#include <stdexcept>

using vrax::HTTPTransportError;
using vrax::TransportFailure;
using vrax::VRAXError;

TEST(TransportFailure, ReadsEachFailureOfTheTransport)
{
    using K = TransportFailure::Kind;
    struct Case
    {
        const char *name;
        std::exception_ptr error;
        K kind;
        bool mayRetry;
        VRAXError::Kind finalKind;
        QString description;
    };
    const auto transport = [](HTTPTransportError::Kind kind, const char *message) {
        return std::make_exception_ptr(HTTPTransportError(kind, QString::fromLatin1(message)));
    };
    const Case cases[] = {
        {"not HTTP", transport(HTTPTransportError::Kind::badResponse, "not http"), K::notHTTP, false,
         VRAXError::Kind::connection, "not http"},
        {"time-out", transport(HTTPTransportError::Kind::timeout, "timed out"), K::timedOut, true,
         VRAXError::Kind::timeout, "timed out"},
        {"refused", transport(HTTPTransportError::Kind::connection, "refused"), K::failed, true,
         VRAXError::Kind::connection, "refused"},
        {"cut transfer", transport(HTTPTransportError::Kind::cancelled, "cut"), K::failed, true,
         VRAXError::Kind::connection, "cut"},
        {"other error", std::make_exception_ptr(std::runtime_error("socket gone")), K::failed, true,
         VRAXError::Kind::connection, "socket gone"},
        {"not an exception", std::make_exception_ptr(42), K::failed, true, VRAXError::Kind::connection,
         "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TransportFailure failure = TransportFailure::read(c.error);
        EXPECT_EQ(failure.kind(), c.kind);
        EXPECT_EQ(failure.mayRetry(), c.mayRetry);
        EXPECT_EQ(failure.description(), c.description);
        EXPECT_EQ(failure.finalError().kind(), c.finalKind);
        const VRAXError connection = failure.connectionError();
        EXPECT_EQ(connection.kind(), VRAXError::Kind::connection);
        EXPECT_EQ(connection.underlyingDescription(), c.description);
        EXPECT_EQ(connection.underlying(), c.error) << "the transport's own error stays inspectable";
    }
}

TEST(TransportFailure, CancellationAndLibraryErrorsAreNoTransportFailure)
{
    EXPECT_THROW(TransportFailure::read(std::make_exception_ptr(vrax::CancellationError())), vrax::CancellationError);
    try {
        TransportFailure::read(std::make_exception_ptr(VRAXError::configuration(QStringLiteral("bad base"))));
        ADD_FAILURE() << "not rethrown";
    } catch (const VRAXError &e) {
        EXPECT_EQ(e.message(), "bad base");
    }
}

TEST(TransportFailure, SuccessIsTwoHundredTo299)
{
    for (const qint64 status : {200, 201, 204, 299})
        EXPECT_TRUE(vrax::isSuccessStatus(status)) << status;
    for (const qint64 status : {0, 101, 199, 300, 304, 400, 500, -200})
        EXPECT_FALSE(vrax::isSuccessStatus(status)) << status;
}
