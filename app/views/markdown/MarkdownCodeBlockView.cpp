#include "app/views/markdown/MarkdownCodeBlockView.h"

#include "app/views/markdown/CodeHighlighter.h"
#include "app/views/markdown/MarkdownProseText.h"
#include "app/views/markdown/SelectableProseText.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QTextCursor>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

MarkdownCodeBlockView::MarkdownCodeBlockView(const std::optional<QString> &language, const QString &code,
                                             const MarkdownEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_code(code)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(10, 6, 10, 6);
    auto *titleLabel = new QLabel(title(language), this);
    // The fence's info string is the agent's text: shown as it stands, never as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont captionFont = MarkdownProseText::baseFont(textStylePointSize(TextStyle::caption) * environment.textScale);
    titleLabel->setFont(captionFont);
    QPalette secondary = titleLabel->palette();
    QColor secondaryText = secondary.color(QPalette::WindowText);
    secondaryText.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, secondaryText);
    titleLabel->setPalette(secondary);
    header->addWidget(titleLabel);
    header->addStretch(1);
    //: Button that copies a code block
    m_copy = new QPushButton(tr("Copy"), this);
    m_copy->setFlat(true);
    m_copy->setFont(captionFont);
    m_copy->setCursor(Qt::PointingHandCursor);
    // Wide enough for either word, so the header does not jump.
    m_copy->setMinimumWidth(
        std::max(m_copy->sizeHint().width(), QFontMetrics(captionFont).horizontalAdvance(tr("Copied")) + 16));
    connect(m_copy, &QPushButton::clicked, this, &MarkdownCodeBlockView::copy);
    header->addWidget(m_copy);
    column->addLayout(header);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    QColor line = dividerPalette.color(QPalette::WindowText);
    line.setAlphaF(0.15f);
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    m_text = new SelectableProseText(environment, this);
    m_text->setHugsContent(true);
    m_text->document()->setDocumentMargin(10);
    QTextCursor cursor(m_text->document());
    cursor.beginEditBlock();
    MarkdownProseText::insertCode(cursor, CodeHighlighter::highlight(code, language),
                                  textStylePointSize(TextStyle::callout) * environment.textScale, palette(),
                                  environment.increasedContrast);
    cursor.endEditBlock();
    column->addWidget(m_text);

    m_reset = new QTimer(this);
    m_reset->setSingleShot(true);
    m_reset->setInterval(2000);
    connect(m_reset, &QTimer::timeout, this, [this] { setCopied(false); });

    setAccessibleName(title(language));
}

QString MarkdownCodeBlockView::title(const std::optional<QString> &language)
{
    // Only the first word names the language: "python title=x.py" is python.
    const QString name =
        language
            ? language->section(QRegularExpression(QStringLiteral("\\s+")), 0, 0, QString::SectionSkipEmpty).toLower()
            : QString();
    if (name.isEmpty())
        //: Code block header without language
        return tr("Code");
    if (name == QLatin1String("mermaid"))
        //: Code block header for a Mermaid diagram
        return tr("Diagram (Mermaid)");
    return name;
}

void MarkdownCodeBlockView::copy()
{
    auto *data = new QMimeData;
    data->setText(m_code);
    QGuiApplication::clipboard()->setMimeData(data);
    setCopied(true);
    // Every press starts its own reset; the first one ends "Copied".
    if (!m_reset->isActive())
        m_reset->start();
}

void MarkdownCodeBlockView::setCopied(bool copied)
{
    m_copied = copied;
    //: Button that copies a code block, after copying
    m_copy->setText(copied ? tr("Copied") : tr("Copy"));
}

void MarkdownCodeBlockView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace velko
