#include "app/foundation/service/ExternalLinks.h"

#include "app/platform/Log.h"

#include <QtGui/QDesktopServices>

#ifndef VELKO_WEB_ORIGIN
#define VELKO_WEB_ORIGIN "https://velko.ai"
#endif

namespace velko {

namespace {

class DesktopLinkOpener final : public LinkOpener
{
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

} // namespace

LinkOpener &systemLinkOpener()
{
    static DesktopLinkOpener opener;
    return opener;
}

bool isSecureWebAddress(const QUrl &url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

bool openExternalLink(const QUrl &url, LinkOpener &opener)
{
    if (isSecureWebAddress(url))
        return opener.open(url);
    qCCritical(Log::settings, "Refused to open a non-https link from the platform");
    return false;
}

const QUrl &defaultWebOrigin()
{
    static const QUrl origin(QStringLiteral(VELKO_WEB_ORIGIN));
    return origin;
}

QUrl webPage(const QString &path)
{
    QUrl url = defaultWebOrigin();
    url.setPath(url.path() + path);
    return url;
}

} // namespace velko
