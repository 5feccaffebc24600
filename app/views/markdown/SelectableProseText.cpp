#include "app/views/markdown/SelectableProseText.h"

#include "app/foundation/runtime/NotificationBus.h"
#include "app/views/markdown/MarkdownProseText.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace velko {

namespace {

constexpr double unconstrainedWidth = 100000;

bool isEditingAction(const QAction *action)
{
    static const QStringList names{QStringLiteral("edit-cut"), QStringLiteral("edit-paste"),
                                   QStringLiteral("edit-delete"), QStringLiteral("edit-undo"),
                                   QStringLiteral("edit-redo")};
    return names.contains(action->objectName());
}

// Separators neither open nor close the menu, and never follow each other.
void tidySeparators(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    bool previousWasSeparator = true;
    for (QAction *action : actions) {
        if (action->isSeparator()) {
            if (previousWasSeparator)
                menu->removeAction(action);
            previousWasSeparator = true;
        } else {
            previousWasSeparator = false;
        }
    }
    const QList<QAction *> left = menu->actions();
    if (!left.isEmpty() && left.last()->isSeparator())
        menu->removeAction(left.last());
}

// A heading as screen readers meet it: one element with the heading role,
// named after its text, whose scroll bars and viewport are not read out.
class ProseHeadingAccessible final : public QAccessibleWidget
{
public:
    explicit ProseHeadingAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Heading) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *proseHeadingAccessibleFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("velko::SelectableProseText"))
        return nullptr;
    auto *text = static_cast<SelectableProseText *>(object);
    return text->headingLevel() > 0 ? new ProseHeadingAccessible(text) : nullptr;
}

} // namespace

void SelectableProseText::setHeadingLevel(int level)
{
    static const bool installed = [] {
        QAccessible::installFactory(proseHeadingAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    m_headingLevel = level;
    // An element made for the view before it was a heading is made again.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(this);
        made && (made->role() == QAccessible::Heading) != (level > 0))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

SelectableProseText::SelectableProseText(const MarkdownEnvironment &environment, QWidget *parent)
    : QTextBrowser(parent), m_environment(environment)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse
                            | Qt::LinksAccessibleByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    connect(this, &QTextBrowser::anchorClicked, this, &SelectableProseText::openLink);
    connect(document(), &QTextDocument::contentsChanged, this, &SelectableProseText::contentChanged);
}

void SelectableProseText::setHugsContent(bool hugs)
{
    m_hugsContent = hugs;
    setLineWrapMode(hugs ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(hugs ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    contentChanged();
}

void SelectableProseText::setMaxNaturalWidth(std::optional<double> width)
{
    m_maxNaturalWidth = width;
    contentChanged();
}

void SelectableProseText::contentChanged()
{
    m_heights.clear();
    updateGeometry();
}

double SelectableProseText::heightAt(double width) const
{
    if (const auto found = m_heights.constFind(width); found != m_heights.cend())
        return m_lastHeight = *found;
    QTextDocument *doc = document();
    double height = 0;
    if (m_hugsContent) {
        // Lines never wrap: the height is that of the whole text.
        if (doc->textWidth() >= 0)
            doc->setTextWidth(-1);
        height = doc->size().height();
    } else if (std::abs(doc->textWidth() - width) < 0.01) {
        height = doc->size().height();
    } else {
        const double shown = doc->textWidth();
        doc->setTextWidth(width);
        height = doc->size().height();
        doc->setTextWidth(shown);
    }
    height = std::ceil(height);
    if (m_heights.size() >= 6)
        m_heights.clear();
    m_heights.insert(width, height);
    return m_lastHeight = height;
}

QSizeF SelectableProseText::measuredSize(std::optional<double> offeredWidth)
{
    if (offeredWidth && std::isfinite(*offeredWidth) && *offeredWidth < 1)
        return QSizeF(0, m_lastHeight);
    std::optional<double> chosen;
    if (offeredWidth && std::isfinite(*offeredWidth))
        chosen = offeredWidth;
    else if (m_maxNaturalWidth)
        chosen = m_maxNaturalWidth;
    const double height = heightAt(chosen.value_or(unconstrainedWidth));
    const double natural = std::ceil(document()->idealWidth());
    double width = 0;
    if (m_hugsContent)
        width = chosen ? std::min(natural, *chosen) : natural;
    else
        width = chosen ? *chosen : natural;
    return QSizeF(width, height);
}

int SelectableProseText::heightForWidth(int width) const
{
    double height = heightAt(width);
    if (m_hugsContent && document()->idealWidth() > width)
        height += horizontalScrollBar()->sizeHint().height();
    return int(height);
}

QSize SelectableProseText::sizeHint() const
{
    const double natural = std::ceil(document()->idealWidth());
    const double width = m_maxNaturalWidth ? std::min(natural, *m_maxNaturalWidth) : natural;
    return QSize(int(width), heightForWidth(this->width() > 0 ? this->width() : int(width)));
}

QSize SelectableProseText::minimumSizeHint() const
{
    return QSize(0, 0);
}

void SelectableProseText::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    updateGeometry();
}

void SelectableProseText::openLink(const QUrl &url)
{
    if (!url.isValid() || !m_environment.openURL)
        return;
    // The clicked link lies where the button was released; one chosen with
    // the keyboard is the selection.
    int position = -1;
    if (m_releasedAt) {
        const QPointF inDocument =
            *m_releasedAt + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        position = document()->documentLayout()->hitTest(inDocument, Qt::FuzzyHit);
    } else if (textCursor().hasSelection()) {
        position = textCursor().selectionStart();
    }
    // A hit between two characters may name the one after the link.
    QString text = linkTextAt(position, url);
    if (text.isEmpty() && position > 0)
        text = linkTextAt(position - 1, url);
    m_environment.openURL(url, text);
}

QString SelectableProseText::linkTextAt(int position, const QUrl &url) const
{
    if (position < 0)
        return QString();
    const QTextBlock block = document()->findBlock(position);
    QString text;
    bool covers = false;
    for (auto it = block.begin(); block.isValid() && !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isAnchor() || QUrl(format.anchorHref()) != url) {
            if (covers)
                break;
            text.clear();
            continue;
        }
        text += fragment.text();
        covers = covers || fragment.contains(position);
    }
    if (!covers)
        return QString();
    text.replace(QChar::LineSeparator, u' ');
    return text;
}

void SelectableProseText::mouseReleaseEvent(QMouseEvent *event)
{
    m_releasedAt = event->position();
    QTextBrowser::mouseReleaseEvent(event);
    m_releasedAt.reset();
}

bool SelectableProseText::viewportEvent(QEvent *event)
{
    // A link's text may be anything: its whole target shows on hover.
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString href = anchorAt(help->pos());
        if (!href.isEmpty()) {
            QToolTip::showText(help->globalPos(), QUrl(href).toString(), viewport());
            return true;
        }
        QToolTip::hideText();
    }
    return QTextBrowser::viewportEvent(event);
}

// ---- pills ----------------------------------------------------------------------

void SelectableProseText::paintPills(QPainter &painter, const QRect &area) const
{
    QColor fill = palette().color(QPalette::Text);
    fill.setAlphaF(0.08f);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QAbstractTextDocumentLayout *layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block).translated(offset);
        if (bounds.bottom() < area.top())
            continue;
        if (bounds.top() > area.bottom())
            break;
        const QTextLayout *textLayout = block.layout();
        // The block's place in the document: a block inside a table cell has
        // its layout position relative to the cell, and the document layout
        // adds the cell's and the table's offsets.
        const QPointF origin = bounds.topLeft();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().property(MarkdownProseText::codePillProperty).toBool())
                continue;
            const int start = fragment.position() - block.position();
            const int end = start + fragment.length();
            for (int i = 0; i < textLayout->lineCount(); ++i) {
                const QTextLine line = textLayout->lineAt(i);
                const int from = std::max(start, line.textStart());
                const int to = std::min(end, line.textStart() + line.textLength());
                if (from >= to)
                    continue;
                const double left = line.cursorToX(from);
                const double right = line.cursorToX(to);
                const QRectF pill(origin + QPointF(std::min(left, right) - 1.5, line.y()),
                                  QSizeF(std::abs(right - left) + 3, line.height()));
                painter.drawRoundedRect(pill, 3, 3);
            }
        }
    }
}

void SelectableProseText::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        paintPills(painter, event->rect());
    }
    QTextBrowser::paintEvent(event);
}

// ---- copying ----------------------------------------------------------------------

QString SelectableProseText::copiedListLines(const QString &plain)
{
    QStringList lines = plain.split(u'\n');
    for (QString &line : lines) {
        if (!line.startsWith(u'\t'))
            continue;
        const QString rest = line.mid(1);
        const qsizetype tab = rest.indexOf(u'\t');
        if (tab >= 0)
            line = rest.left(tab) + u' ' + rest.mid(tab + 1);
    }
    return lines.join(u'\n');
}

namespace {

// The selection as a document of its own: task boxes back to characters,
// colours removed.
std::unique_ptr<QTextDocument> copiedDocument(const QTextCursor &selection)
{
    auto copy = std::make_unique<QTextDocument>();
    copy->setUndoRedoEnabled(false);
    QTextCursor cursor(copy.get());
    cursor.insertFragment(selection.selection());
    struct Replacement
    {
        int position;
        QString text;
        QTextCharFormat format;
    };
    QList<Replacement> replacements;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString marker = format.property(MarkdownProseText::taskMarkerProperty).toString();
            if (marker.isEmpty())
                continue;
            QTextCharFormat plain = format;
            plain.setObjectType(QTextFormat::NoObject);
            plain.clearProperty(MarkdownProseText::taskMarkerProperty);
            plain.clearProperty(MarkdownProseText::taskDescriptionProperty);
            for (int i = 0; i < fragment.length(); ++i)
                replacements.append(Replacement{fragment.position() + i, marker, plain});
        }
    }
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        cursor.insertText(it->text, it->format);
    }
    // No colours travel: the text takes those of wherever it is pasted.
    QList<std::pair<int, int>> ranges;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            ranges.append({it.fragment().position(), it.fragment().length()});
    }
    for (const auto &range : ranges) {
        cursor.setPosition(range.first);
        cursor.setPosition(range.first + range.second, QTextCursor::KeepAnchor);
        QTextCharFormat format = cursor.charFormat();
        format.clearForeground();
        format.clearBackground();
        cursor.setCharFormat(format);
    }
    return copy;
}

// Inline code in plain text keeps its backticks, so a pasted command or
// identifier still reads as code.
void addCodeBackticks(QTextDocument *copy)
{
    QList<std::pair<int, int>> pills;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().property(MarkdownProseText::codePillProperty).toBool())
                continue;
            if (!pills.isEmpty() && pills.last().second == fragment.position())
                pills.last().second = fragment.position() + fragment.length();
            else
                pills.append({fragment.position(), fragment.position() + fragment.length()});
        }
    }
    QTextCursor cursor(copy);
    for (auto it = pills.crbegin(); it != pills.crend(); ++it) {
        cursor.setPosition(it->second);
        cursor.insertText(QStringLiteral("`"));
        cursor.setPosition(it->first);
        cursor.insertText(QStringLiteral("`"));
    }
}

std::pair<QString, QString> copiedTexts(const QTextCursor &selection)
{
    const auto copy = copiedDocument(selection);
    QString html = copy->toHtml();
    html.replace(QChar::LineSeparator, QStringLiteral("<br />"));
    addCodeBackticks(copy.get());
    QString plain = copy->toPlainText();
    plain.replace(QChar::LineSeparator, u'\n');
    return {html, SelectableProseText::copiedListLines(plain)};
}

} // namespace

QString SelectableProseText::copiedPlainText() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return QString();
    return copiedTexts(selection).second;
}

QMimeData *SelectableProseText::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return nullptr;
    const auto texts = copiedTexts(selection);
    auto *data = new QMimeData;
    data->setHtml(texts.first);
    data->setText(texts.second);
    return data;
}

// ---- menu, find, focus ----------------------------------------------------------------

QMenu *SelectableProseText::makeContextMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    if (!menu)
        menu = new QMenu;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (isEditingAction(action) || action->menu())
            menu->removeAction(action);
    }
    if (m_environment.messageMenu && m_environment.messageMenu->items) {
        const QList<QAction *> items = m_environment.messageMenu->items(menu);
        if (!items.isEmpty()) {
            menu->addSeparator();
            menu->addActions(items);
        }
    }
    tidySeparators(menu);
    return menu;
}

void SelectableProseText::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(event->pos());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SelectableProseText::focusOutEvent(QFocusEvent *event)
{
    QTextBrowser::focusOutEvent(event);
    if (event->reason() == Qt::PopupFocusReason)
        return;
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.clearSelection();
        setTextCursor(cursor);
    }
}

bool SelectableProseText::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Find)) {
            event->accept();
            return true;
        }
    }
    return QTextBrowser::event(event);
}

void SelectableProseText::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        if (m_environment.bus)
            m_environment.bus->postFindConversationsRequested();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        focusNextPrevChild(true);
        return;
    }
    if (event->key() == Qt::Key_Backtab) {
        focusNextPrevChild(false);
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

SelectableProseText *makeSelectableText(const QString &string, TextStyle style, bool monospaced, bool secondary,
                                        const MarkdownEnvironment &environment, QWidget *parent)
{
    auto *view = new SelectableProseText(environment, parent);
    const double size = textStylePointSize(style) * environment.textScale;
    QTextCharFormat format;
    format.setFont(monospaced ? MarkdownProseText::monospacedFont(size) : MarkdownProseText::baseFont(size),
                   QTextCharFormat::FontPropertiesAll);
    QColor color = view->palette().color(QPalette::Text);
    if (secondary)
        color.setAlphaF(0.55f);
    format.setForeground(color);
    QTextCursor cursor(view->document());
    cursor.insertText(string, format);
    return view;
}

} // namespace velko
