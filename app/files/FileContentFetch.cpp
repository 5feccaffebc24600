#include "app/files/FileContentFetch.h"

#include "app/files/FileByteCache.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/APIError.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/HTTPTransportError.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXClientRetry.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <chrono>

namespace velko {

namespace {

// The most of a failed reply's body read for its problem document.
constexpr qint64 contentErrorBodyLimit = 65536;

struct FetchAttempt
{
    std::optional<FetchedContent> content;
    std::optional<double> wait; // seconds before the next attempt
};

// Discards the partial file unless released (the attempt failed or went).
class PartialCacheFile
{
public:
    PartialCacheFile(std::shared_ptr<FileByteCache> cache, QUuid id) : m_cache(std::move(cache)), m_id(id) {}
    PartialCacheFile(const PartialCacheFile &) = delete;
    PartialCacheFile &operator=(const PartialCacheFile &) = delete;
    ~PartialCacheFile()
    {
        if (m_cache)
            m_cache->discardPartial(m_id);
    }
    void append(const QByteArray &bytes) { m_cache->appendPartial(m_id, bytes); }
    QUuid release()
    {
        m_cache.reset();
        return m_id;
    }

private:
    std::shared_ptr<FileByteCache> m_cache;
    QUuid m_id;
};

bool isContentRangeNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// What a failed transport attempt means: another attempt after a wait, or
// the error to end with.
std::optional<double> contentRetryAfterFailure(vrax::RetryState &retry, const std::exception &error,
                                               std::exception_ptr underlying)
{
    const auto *transport = dynamic_cast<const vrax::HTTPTransportError *>(&error);
    if (transport && transport->kind() == vrax::HTTPTransportError::Kind::badResponse)
        throw vrax::VRAXError::connection(transport->message(), underlying);
    const auto wait = retry.afterFailure();
    if (wait)
        return wait;
    if (transport && transport->kind() == vrax::HTTPTransportError::Kind::timeout)
        throw vrax::VRAXError::timeout();
    throw vrax::VRAXError::connection(transport ? transport->message() : QString::fromUtf8(error.what()), underlying);
}

vrax::Task<FetchAttempt> fetchAttempt(std::shared_ptr<FileByteCache> cache, vrax::VRAXClient client,
                                      vrax::RequestSpec spec, vrax::RetryState &retry, QString cacheID, QString name,
                                      std::optional<qint64> limit, qint64 fullLimit, qint64 cacheGeneration)
{
    vrax::URLRequest request =
        vrax::makeURLRequest(client.configuration(), spec, retry.idempotencyKey(), QStringLiteral("*/*"));
    request.followsRedirects = true; // content may be served from another host, which never sees the key
    std::unique_ptr<vrax::HTTPStreamReply> reply;
    try {
        reply = co_await client.session()->open(request);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (const vrax::VRAXError &) {
        throw;
    } catch (const std::exception &error) {
        co_return FetchAttempt{std::nullopt, contentRetryAfterFailure(retry, error, std::current_exception())};
    }

    const int status = reply->status();
    if (status < 200 || status > 299) {
        if (limit && status == 416)
            throw AutomaticReadLimit();
        QByteArray body;
        bool bodyRead = true;
        try {
            while (body.size() < contentErrorBodyLimit) {
                const std::optional<QByteArray> piece = co_await reply->nextChunk();
                if (!piece)
                    break;
                body += *piece;
            }
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (const std::exception &) {
            bodyRead = false; // the status is what counts
        }
        Q_UNUSED(bodyRead);
        const vrax::HeaderMap headers = vrax::headerMap(reply->headers());
        reply.reset();
        const auto wait = retry.afterStatus(status, headers);
        if (wait)
            co_return FetchAttempt{std::nullopt, wait};
        throw vrax::VRAXError::api(
            vrax::APIError(status, vrax::parseErrorBody(body.left(contentErrorBodyLimit)), headers));
    }

    const qint64 maximum = limit ? *limit : fullLimit;
    PartialCacheFile partial(cache, cache->beginPartial(cacheID, name, cacheGeneration));
    qint64 received = 0;
    bool over = false;
    for (;;) {
        std::optional<QByteArray> piece;
        try {
            piece = co_await reply->nextChunk();
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (const std::exception &error) {
            co_return FetchAttempt{std::nullopt, contentRetryAfterFailure(retry, error, std::current_exception())};
        }
        if (!piece)
            break;
        received += piece->size();
        if (received > maximum) {
            over = true; // a server that ignored the range, or a file too large: stop here
            break;
        }
        partial.append(*piece);
    }
    const std::optional<QByteArray> contentRange = vrax::headerField(reply->headers(), "content-range");
    reply.reset();
    if (over) {
        if (limit)
            throw AutomaticReadLimit();
        throw AppError(AppError::Kind::payloadTooLarge, ErrorRecovery::none(),
                       QStringLiteral("The file is larger than the largest download kept on this computer."));
    }
    // A 206, or any success that names a range (some servers answer a range
    // with 200 and a partial body), holds the whole file only when its
    // "Content-Range" says so.
    if (limit && (status == 206 || contentRange) && !contentRangeCoversWholeFile(contentRange, received))
        throw AutomaticReadLimit();
    const QUuid id = partial.release();
    const QUrl url = co_await cache->commitPartial(id);
    co_return FetchAttempt{FetchedContent{url, received}, std::nullopt};
}

} // namespace

bool contentRangeCoversWholeFile(const std::optional<QByteArray> &contentRange, qint64 received)
{
    if (!contentRange || !contentRange->startsWith("bytes 0-"))
        return false;
    const qsizetype slash = contentRange->indexOf('/');
    if (slash < 0)
        return false;
    const QByteArray total = contentRange->mid(slash + 1);
    const QByteArray last = contentRange->mid(8, slash - 8);
    if (!isContentRangeNumber(total) || !isContentRangeNumber(last))
        return false;
    return total.toLongLong() == received && last.toLongLong() + 1 == received;
}

vrax::Task<FetchedContent> fetchFileContent(std::shared_ptr<FileByteCache> cache, vrax::VRAXClient client,
                                            QString fetchID, QString cacheID, QString name,
                                            std::optional<qint64> maximumBytes, qint64 fullLimit)
{
    // A clearing (sign-out) while the transfer runs makes its bytes stale:
    // they are never written into the new sign-in's folder.
    const qint64 cacheGeneration = cache->generation();
    if (maximumBytes && *maximumBytes < 1)
        throw AutomaticReadLimit();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/files/") + vrax::VRAXClient::pathSegment(fetchID) + QStringLiteral("/content");
    if (maximumBytes) {
        // Sent once: an automatic read costs at most one round trip.
        spec.options.maxRetries = 0;
        spec.options.headers.insert(QStringLiteral("Range"),
                                    QStringLiteral("bytes=0-") + QString::number(*maximumBytes - 1));
    }
    vrax::RetryState retry(client.configuration(), spec);
    for (;;) {
        const FetchAttempt attempt =
            co_await fetchAttempt(cache, client, spec, retry, cacheID, name, maximumBytes, fullLimit, cacheGeneration);
        if (attempt.content)
            co_return *attempt.content;
        co_await vrax::sleep(std::chrono::nanoseconds(qint64(*attempt.wait * 1e9)));
    }
}

} // namespace velko
