#pragma once

// A web picture that a reply embeds: a spinner in a 120 × 80 frame while it
// loads, then the picture fitted within 420 × 320 with rounded corners
// (clicking it hands its address to the environment's openURL), or a plain
// link when it cannot be loaded. Only https pictures are fetched, through
// the RemoteImageLoader the environment gives, and only from the platform's
// own hosts at once: a picture from any other host shows a button naming the
// host and loads when the person clicks it, since fetching it would hand
// whatever the agent put in its address to that host.

#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QStackedLayout;

namespace velko {

class RemoteImageLoader;

class MarkdownRemoteImageView : public QWidget
{
    Q_OBJECT
public:
    // `waiting`: for the person to ask for a picture from another host.
    enum class Phase { waiting, loading, loaded, failed };

    MarkdownRemoteImageView(const QUrl &url, const QString &alt, RemoteImageLoader *loader,
                            const MarkdownEnvironment &environment, QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }
    // Fetches the picture once (what the button of the waiting phase does).
    void load();
    // Whether `url` lies on one of the hosts of `origins`.
    static bool isPlatformAddress(const QUrl &url, const QList<QUrl> &origins);
    // "Picture, " and the alternative text, or the address's file name.
    static QString accessibleLabel(const QUrl &url, const QString &alt);

signals:
    void phaseChanged(velko::MarkdownRemoteImageView::Phase phase);

private:
    void showOutcome(const QImage &image);

    QUrl m_url;
    QString m_alt;
    RemoteImageLoader *m_loader;
    MarkdownEnvironment m_environment;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_spinnerFrame = nullptr;
    Phase m_phase = Phase::loading;
    bool m_requested = false;
};

// A display formula as its source text: centred, italic serif, selectable.
class MarkdownMathView : public QWidget
{
    Q_OBJECT
public:
    MarkdownMathView(const QString &formula, const MarkdownEnvironment &environment, QWidget *parent = nullptr);
};

} // namespace velko
