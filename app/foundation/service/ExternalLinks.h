#pragma once

// Opening links that came from the platform or from a setting: only https
// addresses reach the browser.

#include <QtCore/QString>
#include <QtCore/QUrl>

namespace velko {

// Hands an address to the desktop; tests put a recorder in its place.
class LinkOpener
{
public:
    virtual ~LinkOpener() = default;
    // Whether the desktop took the address.
    virtual bool open(const QUrl &url) = 0;
};

// The person's default browser (QDesktopServices).
LinkOpener &systemLinkOpener();

// Whether an address may be handed to the browser: a valid https address with
// a host (the scheme compared without case). "https:page" or "https:///page"
// has no host, and the desktop would guess one.
bool isSecureWebAddress(const QUrl &url);

// Opens an https address with a host (the scheme compared without case) and
// returns the opener's answer. Anything else is refused: nothing opens, the refusal is
// logged (without the address) and the result is false.
bool openExternalLink(const QUrl &url, LinkOpener &opener = systemLinkOpener());

// The product's web site, under which the help, legal and privacy pages lie.
// Set at build time with VELKO_WEB_ORIGIN.
const QUrl &defaultWebOrigin();
// A page of the site: defaultWebOrigin() with `path` ("/privacy") appended.
QUrl webPage(const QString &path);

} // namespace velko
