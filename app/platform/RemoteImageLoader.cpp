#include "app/platform/RemoteImageLoader.h"

#include <QtCore/QBuffer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace velko {

RemoteImageLoader::RemoteImageLoader(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent), m_network(network)
{
    m_decoders.setMaxThreadCount(2);
}

RemoteImageLoader::~RemoteImageLoader()
{
    m_decoders.waitForDone();
}

bool RemoteImageLoader::isAllowed(const QUrl &url) const
{
    return url.isValid() && m_schemes.contains(url.scheme().toLower());
}

QImage RemoteImageLoader::decode(const QByteArray &bytes, QSize fit)
{
    QByteArray data = bytes;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > maximumPixelBytes)
        return QImage();
    if (fit.isValid() && (size.width() > fit.width() || size.height() > fit.height()))
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio));
    return reader.read();
}

void RemoteImageLoader::load(const QUrl &url, QSize fit, QObject *context, std::function<void(const QImage &)> done)
{
    QPointer<QObject> guard(context);
    const auto finish = [guard, done](const QImage &image) {
        if (guard)
            done(image);
    };
    if (!isAllowed(url) || !m_network) {
        QTimer::singleShot(0, context, [finish] { finish(QImage()); });
        return;
    }
    QNetworkRequest request(url);
    // A redirect never leaves https for a weaker scheme.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    reply->setReadBufferSize(0);
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    const auto refuse = [reply, tooLarge] {
        *tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuse] {
        body->append(reply->readAll());
        if (body->size() > maximumBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body, tooLarge, fit, finish] {
        reply->deleteLater();
        if (*tooLarge || reply->error() != QNetworkReply::NoError || !isAllowed(reply->url())) {
            finish(QImage());
            return;
        }
        body->append(reply->readAll());
        if (body->size() > maximumBytes) {
            finish(QImage());
            return;
        }
        QPointer<RemoteImageLoader> self(this);
        m_decoders.start([self, body, fit, finish] {
            const QImage image = decode(*body, fit);
            if (self)
                QMetaObject::invokeMethod(
                    self.data(), [finish, image] { finish(image); }, Qt::QueuedConnection);
        });
    });
}

} // namespace velko
