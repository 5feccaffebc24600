#include "app/views/markdown/MarkdownRemoteImageView.h"

#include "app/platform/RemoteImageLoader.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

constexpr int maximumPictureWidth = 420;
constexpr int maximumPictureHeight = 320;

class PictureButton : public QPushButton
{
public:
    PictureButton(const QImage &image, QWidget *parent) : QPushButton(parent), m_image(image)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        const QSize shown =
            image.size().boundedTo(QSize(maximumPictureWidth, maximumPictureHeight)) == image.size()
                ? image.size()
                : image.size().scaled(QSize(maximumPictureWidth, maximumPictureHeight), Qt::KeepAspectRatio);
        setFixedSize(shown);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 10, 10);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(rect()), m_image);
    }

private:
    QImage m_image;
};

} // namespace

MarkdownRemoteImageView::MarkdownRemoteImageView(const QUrl &url, const QString &alt, RemoteImageLoader *loader,
                                                 const MarkdownEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_url(url), m_alt(alt), m_loader(loader), m_environment(environment)
{
    m_stack = new QStackedLayout(this);
    m_spinnerFrame = new QWidget(this);
    m_spinnerFrame->setFixedSize(120, 80);
    auto *spinnerLayout = new QVBoxLayout(m_spinnerFrame);
    auto *spinner = new QProgressBar(m_spinnerFrame);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    //: Accessibility label of a remote image spinner
    spinner->setAccessibleName(tr("Loading the picture"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinnerFrame);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (!loader) {
        showOutcome(QImage());
        return;
    }
    if (isPlatformAddress(url, environment.platformOrigins)) {
        load();
        return;
    }
    // Another host: nothing is fetched until the person asks.
    //: Button in place of a web picture from a host other than the platform's; the argument is the host
    auto *ask = new QPushButton(tr("Show the picture from %1").arg(url.host()), this);
    ask->setFlat(true);
    ask->setCursor(Qt::PointingHandCursor);
    ask->setFont(MarkdownProseText::baseFont(textStylePointSize(TextStyle::callout) * environment.textScale));
    ask->setToolTip(url.toString());
    ask->setAccessibleName(accessibleLabel(url, alt));
    //: VoiceOver hint of a web picture in a message that loads when asked; the argument is the host
    ask->setAccessibleDescription(tr("Loads the picture from %1").arg(url.host()));
    connect(ask, &QPushButton::clicked, this, &MarkdownRemoteImageView::load);
    m_stack->addWidget(ask);
    m_stack->setCurrentWidget(ask);
    setFixedSize(ask->sizeHint());
    m_phase = Phase::waiting;
}

bool MarkdownRemoteImageView::isPlatformAddress(const QUrl &url, const QList<QUrl> &origins)
{
    if (url.host().isEmpty())
        return false;
    for (const QUrl &origin : origins) {
        if (!origin.host().isEmpty() && origin.host().compare(url.host(), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void MarkdownRemoteImageView::load()
{
    if (m_requested || !m_loader)
        return;
    m_requested = true;
    if (QWidget *ask = m_stack->currentWidget(); ask != m_spinnerFrame) {
        m_stack->setCurrentWidget(m_spinnerFrame);
        ask->deleteLater();
    }
    setFixedSize(m_spinnerFrame->size());
    if (m_phase != Phase::loading) {
        m_phase = Phase::loading;
        emit phaseChanged(m_phase);
    }
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    m_loader->load(m_url, QSize(int(maximumPictureWidth * ratio), int(maximumPictureHeight * ratio)), this,
                   [this](const QImage &image) { showOutcome(image); });
}

QString MarkdownRemoteImageView::accessibleLabel(const QUrl &url, const QString &alt)
{
    const QString name = alt.isEmpty() ? url.fileName() : alt;
    //: Screen-reader label of a picture in a message; the argument is its file name
    return tr("Picture, %1").arg(name);
}

void MarkdownRemoteImageView::showOutcome(const QImage &image)
{
    QWidget *shown = nullptr;
    Phase phase = Phase::loaded;
    if (image.isNull()) {
        auto *link = new QLabel(this);
        const QString title = m_alt.isEmpty() ? m_url.toString() : m_alt;
        link->setText(
            QStringLiteral("<a href=\"%1\">%2</a>").arg(m_url.toString().toHtmlEscaped(), title.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setFont(MarkdownProseText::baseFont(textStylePointSize(TextStyle::callout) * m_environment.textScale));
        link->setOpenExternalLinks(false);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The title may be any text: the address itself shows on hover.
        link->setToolTip(m_url.toString());
        connect(link, &QLabel::linkActivated, this, [this, title](const QString &) {
            if (m_environment.openURL)
                m_environment.openURL(m_url, title);
        });
        shown = link;
        phase = Phase::failed;
    } else {
        auto *button = new PictureButton(image, this);
        button->setAccessibleName(accessibleLabel(m_url, m_alt));
        //: Screen-reader hint of a web picture in a message
        button->setAccessibleDescription(tr("Opens in the browser"));
        button->setToolTip(m_url.toString());
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_environment.openURL)
                m_environment.openURL(m_url, QString());
        });
        shown = button;
    }
    m_stack->addWidget(shown);
    m_stack->setCurrentWidget(shown);
    setFixedSize(shown->sizeHint().expandedTo(shown->minimumSize()));
    if (phase == Phase::loaded)
        setFixedSize(shown->size());
    m_phase = phase;
    emit phaseChanged(m_phase);
}

MarkdownMathView::MarkdownMathView(const QString &formula, const MarkdownEnvironment &environment, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    auto *label = new QLabel(formula, this);
    label->setTextFormat(Qt::PlainText);
    QFont font = MarkdownProseText::baseFont(textStylePointSize(TextStyle::callout) * environment.textScale);
    font.setFamily(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setItalic(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(label);
    //: Accessibility label of a display formula
    setAccessibleName(tr("Formula: %1").arg(formula));
}

} // namespace velko
