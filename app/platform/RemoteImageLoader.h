#pragma once

// Pictures from the web that replies embed. Only https addresses are fetched
// (also after redirects), at most 20 MB are read, and decoding runs on a
// worker thread, refusing pictures whose pixels would take more than 64 MB
// and scaling large ones down to the size they are shown at.
//
//   loader.load(url, QSize(840, 640), this, [this](const QImage &image) {
//       image.isNull() ? showLink() : showPicture(image);
//   });

#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QStringList>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

class QNetworkAccessManager;

namespace velko {

class RemoteImageLoader : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 maximumBytes = 20 * 1024 * 1024;
    static constexpr qint64 maximumPixelBytes = 64 * 1024 * 1024;

    explicit RemoteImageLoader(QNetworkAccessManager *network, QObject *parent = nullptr);
    ~RemoteImageLoader() override;

    // The schemes fetched; "https" alone unless a test serves over loopback.
    void setAllowedSchemes(const QStringList &schemes) { m_schemes = schemes; }
    bool isAllowed(const QUrl &url) const;

    // Fetches and decodes a picture, fitted within `fit` when larger; `done`
    // gets it (a null image on any failure) on this thread, unless `context`
    // is gone by then.
    void load(const QUrl &url, QSize fit, QObject *context, std::function<void(const QImage &)> done);

    // Decodes bytes with the limits above (any thread).
    static QImage decode(const QByteArray &bytes, QSize fit);

private:
    QNetworkAccessManager *m_network;
    QStringList m_schemes{QStringLiteral("https")};
    QThreadPool m_decoders;
};

} // namespace velko
