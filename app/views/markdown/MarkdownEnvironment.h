#pragma once

// What the Markdown views take from the view that places them: handed down
// through the constructors, never looked up.

#include "app/views/components/ScaledFont.h"
#include "app/views/markdown/MessageMenu.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace velko {

class NotificationBus;
class RemoteImageLoader;

struct MarkdownEnvironment
{
    // Prose drawn as runs that one selection can cross (paragraphs and lists
    // together); otherwise each block is a text of its own.
    bool selectableProse = false;
    // The person's text scale; fonts follow it, spacings do not.
    double textScale = 1.0;
    // Code colours for increased contrast.
    bool increasedContrast = false;
    // The commands of the message the text belongs to, in its context menu.
    std::optional<MessageMenu> messageMenu;
    // Where a clicked link or picture goes, with the text the person clicked
    // on (empty for a picture); the Markdown text view sets its link policy
    // here. None: links do nothing.
    std::function<void(const QUrl &url, const QString &text)> openURL;
    // Receives the find command of a prose view.
    NotificationBus *bus = nullptr;
    // Fetches web pictures; none: pictures show as links.
    RemoteImageLoader *images = nullptr;
    // The platform's own addresses (its API and its web site, see
    // platformOrigins()). A picture from one of their hosts loads at once; one
    // from any other host waits for a click, because an agent can write what
    // it read into a picture's address and the fetch would hand it over.
    QList<QUrl> platformOrigins;
};

// The platform's API address and the product's web site, as this build and
// its environment name them: what a window puts in platformOrigins.
QList<QUrl> platformOrigins();

} // namespace velko
