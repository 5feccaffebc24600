#pragma once

// A web picture that a reply embeds: a spinner in a 120 × 80 frame while it
// loads, then the picture fitted within 420 × 320 with rounded corners
// (clicking it hands its address to the environment's openURL), or a plain
// link when it cannot be loaded. Only https pictures are fetched, through
// the RemoteImageLoader the environment gives.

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
    enum class Phase { loading, loaded, failed };

    MarkdownRemoteImageView(const QUrl &url, const QString &alt, RemoteImageLoader *loader,
                            const MarkdownEnvironment &environment, QWidget *parent = nullptr);

    Phase phase() const { return m_phase; }
    // "Picture, " and the alternative text, or the address's file name.
    static QString accessibleLabel(const QUrl &url, const QString &alt);

signals:
    void phaseChanged(velko::MarkdownRemoteImageView::Phase phase);

private:
    void show(const QImage &image);

    QUrl m_url;
    QString m_alt;
    MarkdownEnvironment m_environment;
    QStackedLayout *m_stack = nullptr;
    Phase m_phase = Phase::loading;
};

// A display formula as its source text: centred, italic serif, selectable.
class MarkdownMathView : public QWidget
{
    Q_OBJECT
public:
    MarkdownMathView(const QString &formula, const MarkdownEnvironment &environment, QWidget *parent = nullptr);
};

} // namespace velko
