#include "sdk/core/VRAXClient.h"

#include "sdk/core/APIError.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/TransportFailure.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXClientRetry.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <chrono>

namespace vrax {

namespace {

std::chrono::nanoseconds toNanoseconds(double seconds)
{
    // Whole nanoseconds, cut toward zero; waits are at most 60 s.
    return std::chrono::nanoseconds(qint64(seconds * 1e9));
}

} // namespace

VRAXClient::VRAXClient(Configuration configuration, std::shared_ptr<HTTPTransport> session)
    : m_state(std::make_shared<const State>(State{std::move(configuration), std::move(session)}))
{
}

namespace {

Configuration keyAndAddress(QString apiKey, QUrl baseURL)
{
    Configuration configuration;
    configuration.apiKey = std::move(apiKey);
    configuration.baseURL = std::move(baseURL);
    return configuration;
}

} // namespace

VRAXClient::VRAXClient(QString apiKey, QUrl baseURL, std::shared_ptr<HTTPTransport> session)
    : VRAXClient(keyAndAddress(std::move(apiKey), std::move(baseURL)), std::move(session))
{
}

VRAXClient::VRAXClient(std::shared_ptr<HTTPTransport> session)
    : VRAXClient(Configuration::fromEnvironment(), std::move(session))
{
}

QString VRAXClient::pathSegment(const QString &text)
{
    return vrax::pathSegment(text);
}

Task<HTTPResponse> VRAXClient::performWithRetry(RequestSpec spec) const
{
    return retryTask(m_state, std::move(spec));
}

Task<HTTPResponse> VRAXClient::retryTask(std::shared_ptr<const State> state, RequestSpec spec, qint64 replyByteLimit)
{
    // The task holds the state, so a client dropped mid-send is no hazard.
    RetryState retry(state->configuration, spec);
    const QString accept = QStringLiteral("application/json");
    for (;;) {
        // Built afresh for every attempt (a new multipart boundary, the same
        // key); a building failure ends the send at once.
        URLRequest request = makeURLRequest(state->configuration, spec, retry.idempotencyKey(), accept);
        request.replyByteLimit = replyByteLimit;
        std::optional<double> wait;
        std::exception_ptr caught;
        try {
            HTTPResponse reply = co_await state->session->perform(std::move(request));
            if (isSuccessStatus(reply.status))
                co_return reply;
            wait = retry.afterStatus(reply.status, headerMap(reply.headers));
            if (!wait)
                co_return reply;
        } catch (...) {
            caught = std::current_exception();
        }
        if (caught) {
            // A cancellation passes through here unchanged.
            const TransportFailure failure = TransportFailure::read(caught);
            if (failure.mayRetry())
                wait = retry.afterFailure();
            if (!wait)
                throw failure.finalError();
        }
        co_await sleep(toNanoseconds(*wait));
    }
}

Task<HTTPResponse> VRAXClient::sendTask(std::shared_ptr<const State> state, RequestSpec spec, qint64 replyByteLimit)
{
    HTTPResponse reply = co_await retryTask(state, std::move(spec), replyByteLimit);
    if (isSuccessStatus(reply.status))
        co_return reply;
    throw VRAXError::api(APIError(reply.status, parseErrorBody(reply.body), headerMap(reply.headers)));
}

Task<HTTPResponse> VRAXClient::send(RequestSpec spec) const
{
    return sendTask(m_state, std::move(spec));
}

Task<HTTPResponse> VRAXClient::sendRaw(RequestSpec spec) const
{
    return retryTask(m_state, std::move(spec));
}

namespace {

Task<void> sendVoidTask(Task<HTTPResponse> send)
{
    co_await std::move(send);
}

Task<QByteArray> sendDataTask(Task<HTTPResponse> send)
{
    HTTPResponse reply = co_await std::move(send);
    co_return std::move(reply.body);
}

Task<QString> sendStringTask(Task<HTTPResponse> send)
{
    const HTTPResponse reply = co_await std::move(send);
    // QString::fromUtf8 replaces every invalid sequence with U+FFFD.
    co_return QString::fromUtf8(reply.body);
}

} // namespace

Task<void> VRAXClient::sendVoid(RequestSpec spec) const
{
    return sendVoidTask(send(std::move(spec)));
}

Task<QByteArray> VRAXClient::sendData(RequestSpec spec) const
{
    return sendDataTask(sendTask(m_state, std::move(spec), maximumDataReplyBytes));
}

Task<QString> VRAXClient::sendString(RequestSpec spec) const
{
    return sendStringTask(send(std::move(spec)));
}

EventStream VRAXClient::stream(RequestSpec spec) const
{
    const bool singleAttempt = spec.method.toUpper() != u"GET";
    return EventStream(*this, std::move(spec), singleAttempt);
}

EventStream VRAXClient::failedStream(RequestSpec spec, std::exception_ptr failure) const
{
    return EventStream(*this, std::move(spec), true, std::move(failure));
}

} // namespace vrax
