#include "app/views/composer/ComposerTextView.h"

#include "app/views/components/ScaledFont.h"
#include "app/views/composer/MentionCompletionController.h"

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// The space above and below the text.
constexpr int composerTextInset = 2;

bool isComposerEditingShortcut(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Space:
        return true; // Ctrl-Space completes
    default:
        break;
    }
    // Text input and the standard editing keys (copy, paste, undo, select all…).
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (modifiers == Qt::NoModifier && !key->text().isEmpty() && key->text().at(0).isPrint())
        return true;
    static const QKeySequence::StandardKey editing[] = {
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::SelectAll,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
    };
    for (QKeySequence::StandardKey standard : editing)
        if (key->matches(standard))
            return true;
    return false;
}

} // namespace

ComposerTextView::ComposerTextView(QWidget *parent) : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // Drops go to the composer around the field, which takes files and pictures.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    viewport()->setAutoFillBackground(false);
    setBackgroundVisible(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
    document()->setDocumentMargin(0);
    setViewportMargins(0, composerTextInset, 0, composerTextInset);
    // The scroller shows only once the text is taller than the field may grow.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ScaledFont::apply(this, TextStyle::body);
    // Spell checking and text substitutions: Qt has no checker of its own and
    // none is packaged with this client, so the field offers no such switches.
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerTextView::textDidChange);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ComposerTextView::scheduleCompletionRefresh);
    refreshHeight();
}

ComposerTextView::~ComposerTextView() = default;

void ComposerTextView::setMaxLines(int lines)
{
    m_maxLines = std::max(1, lines);
    refreshHeight();
}

void ComposerTextView::setEmptyHeight(int height)
{
    if (height == m_emptyHeight)
        return;
    m_emptyHeight = height;
    refreshHeight();
}

void ComposerTextView::setCommands(const QList<ComposerCommand> &commands)
{
    if (commands == m_commands)
        return;
    m_commands = commands;
    if (isCommandListShown()) {
        QPointer<ComposerTextView> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (self && self->isCommandListShown())
                self->updateCommandCompletion(false);
        });
    }
}

void ComposerTextView::setCommandContext(const QObject *context)
{
    if (context == m_commandContextRaw && m_commandContext == context)
        return;
    m_commandContextRaw = context;
    m_commandContext = context;
    dismissCommandCompletion();
}

void ComposerTextView::setMentionNames(const QStringList &names)
{
    if (names == m_mentionNames)
        return;
    m_mentionNames = names;
    QPointer<ComposerTextView> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (self)
            self->refreshShownCompletions();
    });
}

void ComposerTextView::setDraft(const QString &text)
{
    if (text == toPlainText())
        return;
    m_settingDraft = true;
    setPlainText(text);
    m_settingDraft = false;
    moveCursor(QTextCursor::End);
    dismissMentionCompletion();
    dismissCommandCompletion();
}

// --- Completion ----------------------------------------------------------------------

std::optional<ComposerTextRange> ComposerTextView::mentionRange() const
{
    const QTextCursor cursor = textCursor();
    return composerMentionRange(toPlainText(), cursor.position(), cursor.hasSelection(), hasMarkedText(),
                                m_mentionNames);
}

QStringList ComposerTextView::mentionCandidates() const
{
    if (m_mentionNames.isEmpty())
        return {};
    return composerMentionCandidates(toPlainText(), mentionRange(), m_mentionNames);
}

std::optional<QString> ComposerTextView::commandText() const
{
    const QString text = toPlainText();
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    const auto range = ComposerCommandQuery::range(text, start, cursor.selectionEnd() - start, hasMarkedText());
    if (!range)
        return std::nullopt;
    return text.mid(range->start, range->length);
}

QList<ComposerCommand> ComposerTextView::commandCandidates() const
{
    const auto text = commandText();
    if (!text)
        return {};
    return composerCommandCandidates(*text, m_commands);
}

MentionCompletionController &ComposerTextView::completion(ComposerCompletionKind kind)
{
    auto &slot = kind == ComposerCompletionKind::command ? m_commandCompletion : m_mentionCompletion;
    if (!slot)
        slot = std::make_unique<MentionCompletionController>(this, kind);
    return *slot;
}

bool ComposerTextView::isMentionListShown() const
{
    return m_mentionCompletion && m_mentionCompletion->isShown();
}

bool ComposerTextView::isCommandListShown() const
{
    return m_commandCompletion && m_commandCompletion->isShown();
}

bool ComposerTextView::isFocusedEditor() const
{
    return !isReadOnly() && hasFocus();
}

void ComposerTextView::updateMentionCompletion(bool force)
{
    const auto range = isFocusedEditor() ? mentionRange() : std::nullopt;
    const QStringList candidates =
        range ? composerMentionCandidates(toPlainText(), range, m_mentionNames) : QStringList();
    if (candidates.isEmpty()) {
        if (m_mentionCompletion) {
            m_mentionCompletion->stopMonitoring();
            m_mentionCompletion->close();
        }
        return;
    }
    const QString query = toPlainText().mid(range->start, range->length);
    if (!force && m_dismissedMention && *m_dismissedMention == query) {
        if (m_mentionCompletion) {
            m_mentionCompletion->stopMonitoring();
            m_mentionCompletion->close();
        }
        return;
    }
    m_dismissedMention.reset();
    completion(ComposerCompletionKind::mention).show(candidates);
}

void ComposerTextView::updateCommandCompletion(bool force)
{
    const auto query = isFocusedEditor() ? commandText() : std::nullopt;
    const QList<ComposerCommand> candidates =
        query ? composerCommandCandidates(*query, m_commands) : QList<ComposerCommand>();
    if (candidates.isEmpty() || (!force && m_dismissedCommand && *m_dismissedCommand == *query)) {
        if (m_commandCompletion) {
            m_commandCompletion->stopMonitoring();
            m_commandCompletion->close();
        }
        return;
    }
    if (m_mentionCompletion) {
        m_mentionCompletion->stopMonitoring();
        m_mentionCompletion->close();
    }
    m_dismissedCommand.reset();
    QStringList titles;
    for (const ComposerCommand &command : candidates)
        titles.append(composerCommandTitle(command.id));
    completion(ComposerCompletionKind::command).show(titles);
}

void ComposerTextView::dismissMentionCompletion()
{
    const auto range = mentionRange();
    m_dismissedMention = range ? std::optional<QString>(toPlainText().mid(range->start, range->length)) : std::nullopt;
    if (m_mentionCompletion) {
        m_mentionCompletion->stopMonitoring();
        m_mentionCompletion->close();
    }
}

void ComposerTextView::dismissCommandCompletion()
{
    m_dismissedCommand = commandText();
    if (m_commandCompletion) {
        m_commandCompletion->stopMonitoring();
        m_commandCompletion->close();
    }
}

void ComposerTextView::rememberDismissal(ComposerCompletionKind kind)
{
    if (kind == ComposerCompletionKind::command) {
        m_dismissedCommand = commandText();
    } else {
        const auto range = mentionRange();
        m_dismissedMention =
            range ? std::optional<QString>(toPlainText().mid(range->start, range->length)) : std::nullopt;
    }
}

void ComposerTextView::replaceRange(const ComposerTextRange &range, const QString &replacement)
{
    QTextCursor cursor = textCursor();
    // One undo step of its own.
    cursor.beginEditBlock();
    cursor.setPosition(int(range.start));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    cursor.insertText(replacement);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void ComposerTextView::chooseMention(const QString &name)
{
    const auto range = mentionRange();
    if (!range || !mentionCandidates().contains(name))
        return;
    const auto insertion = composerMentionInsertion(toPlainText(), *range, name, m_mentionNames, m_mentionRoutingNames);
    if (!insertion)
        return;
    if (m_mentionCompletion) {
        m_mentionCompletion->stopMonitoring();
        m_mentionCompletion->close();
    }
    replaceRange(insertion->range, insertion->replacement);
}

void ComposerTextView::chooseCommand(const QString &title)
{
    QList<ComposerCommand> chosen;
    for (const ComposerCommand &command : commandCandidates())
        if (composerCommandTitle(command.id) == title)
            chosen.append(command);
    if (chosen.size() != 1 || !isFocusedEditor())
        return;
    const QString text = toPlainText();
    const QTextCursor cursor = textCursor();
    const auto range = ComposerCommandQuery::range(text, cursor.selectionStart(),
                                                   cursor.selectionEnd() - cursor.selectionStart(), hasMarkedText());
    if (!range)
        return;
    if (m_commandCompletion) {
        m_commandCompletion->stopMonitoring();
        m_commandCompletion->close();
    }
    const ComposerCommandID id = chosen.first().id;
    ComposerTextRange removed{range->start, range->length};
    if (const auto invocation = ComposerCommandQuery::parse(text)) {
        const bool same =
            (invocation->id == ComposerCommandQuery::CommandID::remember && id == ComposerCommandID::remember)
            || (invocation->id == ComposerCommandQuery::CommandID::schedule && id == ComposerCommandID::schedule);
        if (same)
            removed = {invocation->prefixStart, invocation->prefixLength};
    }
    replaceRange(removed, QString());
    dismissCommandCompletion();

    // Runs on the next turn only while the field still serves the same
    // conversation in the same window, holds the focus and offers the command.
    QPointer<ComposerTextView> self(this);
    QPointer<QWidget> window(this->window());
    const QObject *context = m_commandContextRaw;
    QTimer::singleShot(0, this, [self, window, context, id]() {
        if (!self || self->m_commandContextRaw != context || (context && !self->m_commandContext))
            return;
        if (!window || self->window() != window || !self->isFocusedEditor())
            return;
        const bool offered = std::any_of(self->m_commands.begin(), self->m_commands.end(),
                                         [id](const ComposerCommand &c) { return c.id == id && c.isEnabled; });
        if (offered && self->onCommand)
            self->onCommand(id);
    });
}

void ComposerTextView::scheduleCompletionRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QPointer<ComposerTextView> self(this);
    QTimer::singleShot(0, this, [self]() {
        if (!self)
            return;
        self->m_refreshScheduled = false;
        self->updateMentionCompletion(false);
        self->updateCommandCompletion(false);
    });
}

void ComposerTextView::refreshShownCompletions()
{
    if (isCommandListShown())
        updateCommandCompletion(false);
    if (isMentionListShown())
        updateMentionCompletion(false);
}

void ComposerTextView::textDidChange()
{
    refreshHeight();
    if (m_settingDraft)
        return;
    m_dismissedMention.reset();
    m_dismissedCommand.reset();
    emit draftEdited(toPlainText());
    scheduleCompletionRefresh();
}

// --- Size ----------------------------------------------------------------------------

int ComposerTextView::preferredHeight() const
{
    const QFontMetricsF metrics(font());
    qreal lineHeight = std::ceil(metrics.height());
    int lines = 0;
    auto *layout = document()->documentLayout();
    for (QTextBlock block = document()->begin(); block.isValid() && lines <= m_maxLines; block = block.next()) {
        if (!block.isVisible())
            continue;
        // Lays the block out when it is not yet.
        layout->blockBoundingRect(block);
        const int count = block.layout() ? block.layout()->lineCount() : 1;
        if (lines == 0 && count > 0)
            lineHeight = std::max(lineHeight, std::ceil(block.layout()->lineAt(0).height()));
        lines += std::max(1, count);
    }
    const bool scrolls = lines > m_maxLines;
    if (scrolls != (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded))
        const_cast<ComposerTextView *>(this)->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded
                                                                                 : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, m_maxLines);
    const QMargins margins = viewportMargins();
    // One pixel of slack, so that the last line is whole and nothing scrolls before it must.
    const int height = int(lines * lineHeight) + margins.top() + margins.bottom() + 2 * frameWidth() + 1;
    return document()->isEmpty() ? std::max(height, m_emptyHeight) : height;
}

void ComposerTextView::refreshHeight()
{
    const int height = preferredHeight();
    if (height == m_lastHeight)
        return;
    m_lastHeight = height;
    setFixedHeight(height);
    updateGeometry();
    if (hasFocus()) {
        // Keeps the caret line in view while the field grows or shrinks, and the list at the caret.
        QPointer<ComposerTextView> self(this);
        QTimer::singleShot(0, this, [self]() {
            if (!self || !self->hasFocus() || self->hasMarkedText())
                return;
            self->ensureCursorVisible();
            self->refreshShownCompletions();
        });
    }
}

QSize ComposerTextView::sizeHint() const
{
    return {320, preferredHeight()};
}

QSize ComposerTextView::minimumSizeHint() const
{
    return {0, preferredHeight()};
}

void ComposerTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width wraps the text differently.
    refreshHeight();
}

// --- Keys ------------------------------------------------------------------------------

bool ComposerTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The window's shortcuts never take the keys the field edits with.
        if (isComposerEditingShortcut(key) || key->matches(QKeySequence::Find)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void ComposerTextView::handleReturn(Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        return;
    }
    if (isCommandListShown()) {
        m_commandCompletion->chooseSelected();
        return;
    }
    if (!commandCandidates().isEmpty() && (!m_dismissedCommand || m_dismissedCommand != commandText())) {
        updateCommandCompletion(true);
        return;
    }
    if (isMentionListShown()) {
        m_mentionCompletion->chooseSelected();
        return;
    }
    if (!mentionCandidates().isEmpty()) {
        updateMentionCompletion(true);
        return;
    }
    if (onSubmit)
        onSubmit();
}

void ComposerTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        if (onFind)
            onFind();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        handleReturn(modifiers);
        event->accept();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (event->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
            // Ctrl-Tab types a tab character.
            textCursor().insertText(QStringLiteral("\t"));
            event->accept();
            return;
        }
        dismissMentionCompletion();
        dismissCommandCompletion();
        focusNextPrevChild(event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        event->accept();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers == Qt::NoModifier) {
            const int delta = event->key() == Qt::Key_Up ? -1 : 1;
            if (isCommandListShown()) {
                m_commandCompletion->moveSelection(delta);
                event->accept();
                return;
            }
            if (isMentionListShown()) {
                m_mentionCompletion->moveSelection(delta);
                event->accept();
                return;
            }
        }
        break;
    case Qt::Key_Escape:
        if (isCommandListShown())
            dismissCommandCompletion();
        else if (isMentionListShown())
            dismissMentionCompletion();
        // Never passed on, with or without a list.
        event->accept();
        return;
    case Qt::Key_Space:
        if (modifiers == Qt::ControlModifier) {
            if (commandText() && !commandCandidates().isEmpty())
                updateCommandCompletion(true);
            else if (mentionRange())
                updateMentionCompletion(true);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerTextView::inputMethodEvent(QInputMethodEvent *event)
{
    m_preedit = event->preeditString();
    if (hasMarkedText()) {
        // While an input method composes, no list stays open.
        if (m_mentionCompletion) {
            m_mentionCompletion->stopMonitoring();
            m_mentionCompletion->close();
        }
        if (m_commandCompletion) {
            m_commandCompletion->stopMonitoring();
            m_commandCompletion->close();
        }
    }
    QPlainTextEdit::inputMethodEvent(event);
    if (!hasMarkedText())
        scheduleCompletionRefresh();
}

// --- Paste -------------------------------------------------------------------------------

bool ComposerTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source
           && (source->hasText() || source->hasUrls() || source->hasImage()
               || QPlainTextEdit::canInsertFromMimeData(source));
}

void ComposerTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    if (pasteAttachments && pasteAttachments(source))
        return;
    if (source->hasText()) {
        textCursor().insertText(source->text());
        ensureCursorVisible();
        // Pasted text that starts with a command does not open the list.
        dismissCommandCompletion();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// --- Focus ---------------------------------------------------------------------------------

void ComposerTextView::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void ComposerTextView::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    dismissMentionCompletion();
    dismissCommandCompletion();
    emit focusChanged(false);
}

void ComposerTextView::hideEvent(QHideEvent *event)
{
    QPlainTextEdit::hideEvent(event);
    dismissMentionCompletion();
    dismissCommandCompletion();
}

} // namespace velko
