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
    : QWidget(parent), m_url(url), m_alt(alt), m_environment(environment)
{
    m_stack = new QStackedLayout(this);
    auto *spinnerFrame = new QWidget(this);
    spinnerFrame->setFixedSize(120, 80);
    auto *spinnerLayout = new QVBoxLayout(spinnerFrame);
    auto *spinner = new QProgressBar(spinnerFrame);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(48);
    //: Accessibility label of a remote image spinner
    spinner->setAccessibleName(tr("Loading the picture"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(spinnerFrame);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    if (!loader) {
        show(QImage());
        return;
    }
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
    loader->load(url, QSize(int(maximumPictureWidth * ratio), int(maximumPictureHeight * ratio)), this,
                 [this](const QImage &image) { show(image); });
}

QString MarkdownRemoteImageView::accessibleLabel(const QUrl &url, const QString &alt)
{
    const QString name = alt.isEmpty() ? url.fileName() : alt;
    //: Screen-reader label of a picture in a message; the argument is its file name
    return tr("Picture, %1").arg(name);
}

void MarkdownRemoteImageView::show(const QImage &image)
{
    QWidget *shown = nullptr;
    if (image.isNull()) {
        auto *link = new QLabel(this);
        const QString title = m_alt.isEmpty() ? m_url.toString() : m_alt;
        link->setText(
            QStringLiteral("<a href=\"%1\">%2</a>").arg(m_url.toString().toHtmlEscaped(), title.toHtmlEscaped()));
        link->setTextFormat(Qt::RichText);
        link->setFont(MarkdownProseText::baseFont(textStylePointSize(TextStyle::callout) * m_environment.textScale));
        link->setOpenExternalLinks(false);
        link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        connect(link, &QLabel::linkActivated, this, [this](const QString &) {
            if (m_environment.openURL)
                m_environment.openURL(m_url);
        });
        shown = link;
        m_phase = Phase::failed;
    } else {
        auto *button = new PictureButton(image, this);
        button->setAccessibleName(accessibleLabel(m_url, m_alt));
        //: Screen-reader hint of a web picture in a message
        button->setAccessibleDescription(tr("Opens in the browser"));
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_environment.openURL)
                m_environment.openURL(m_url);
        });
        shown = button;
        m_phase = Phase::loaded;
    }
    m_stack->addWidget(shown);
    m_stack->setCurrentWidget(shown);
    setFixedSize(shown->sizeHint().expandedTo(shown->minimumSize()));
    if (m_phase == Phase::loaded)
        setFixedSize(shown->size());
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
