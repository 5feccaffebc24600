#include "app/views/transcript/ReactionBar.h"

#include "app/conversations/ConversationReactions.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace velko {

namespace {

QString reactionText(const char *text, const char *comment)
{
    return QCoreApplication::translate("ReactionBar", text, comment);
}

// A thumb raised (or, turned over, lowered) in a box of 16 units: a sleeve
// and a fist with the thumb standing up from it.
QIcon thumbIcon(bool up, bool filled, const QColor &colour, int size)
{
    const double ratio = std::max<qreal>(1, qGuiApp ? qGuiApp->devicePixelRatio() : 1);
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double u = size / 16.0;
    if (!up) {
        painter.translate(size, size);
        painter.rotate(180);
    }
    QPainterPath hand;
    hand.addRoundedRect(QRectF(5.5 * u, 7 * u, 8 * u, 7 * u), 1.6 * u, 1.6 * u);
    QPainterPath thumb;
    thumb.moveTo(5.8 * u, 7.6 * u);
    thumb.lineTo(7.4 * u, 2.8 * u);
    thumb.cubicTo(7.8 * u, 1.4 * u, 10 * u, 1.6 * u, 9.8 * u, 3.4 * u);
    thumb.lineTo(9.4 * u, 7.4 * u);
    thumb.closeSubpath();
    const QPainterPath fist = hand.united(thumb);
    QPainterPath sleeve;
    sleeve.addRoundedRect(QRectF(1.5 * u, 7.5 * u, 3 * u, 6.5 * u), 0.8 * u, 0.8 * u);
    const QPen pen(colour, std::max(1.0, size / 13.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(filled ? QBrush(colour) : Qt::NoBrush);
    painter.drawPath(fist);
    painter.drawPath(sleeve);
    painter.end();
    return QIcon(pixmap);
}

bool reactionRetries(const AppError &error)
{
    const auto kind = error.recovery.kind();
    return kind == ErrorRecovery::Kind::retry || kind == ErrorRecovery::Kind::retryAfter;
}

} // namespace

// --- Failure line ------------------------------------------------------------------------

ReactionErrorLine::ReactionErrorLine(const AppError &error, std::optional<QString> title, std::function<void()> retry,
                                     std::function<void()> dismiss, AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_error(error)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setPixmap(symbolIcon(error.symbolName(), palette().color(QPalette::WindowText), 13).pixmap(13, 13));
    head->addWidget(icon, 0, Qt::AlignTop);
    const QString shownTitle = title.value_or(error.title());
    m_title = transcript::label(shownTitle, int(TextStyle::caption), false, this);
    ScaledFont::apply(m_title, TextStyle::caption, QFont::DemiBold);
    head->addWidget(m_title, 1);
    if (dismiss) {
        m_dismiss = new QToolButton(this);
        m_dismiss->setAutoRaise(true);
        m_dismiss->setIcon(symbolIcon(QStringLiteral("xmark"), transcript::secondaryColour(this), 12));
        m_dismiss->setMinimumSize(20, 20);
        //: Button
        const QString dismissText = reactionText("Dismiss", "Button");
        m_dismiss->setToolTip(dismissText);
        m_dismiss->setAccessibleName(dismissText);
        connect(m_dismiss, &QToolButton::clicked, this, [dismiss] { dismiss(); });
        head->addWidget(m_dismiss, 0, Qt::AlignTop);
    }
    column->addLayout(head);
    auto *message = transcript::label(error.message(), int(TextStyle::caption), true, this);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message);
    if (retry) {
        //: Error recovery
        m_retry = new QPushButton(reactionText("Try Again", "Error recovery"), this);
        ScaledFont::apply(m_retry, TextStyle::caption);
        connect(m_retry, &QPushButton::clicked, this, [retry] { retry(); });
        column->addWidget(m_retry, 0, Qt::AlignLeft);
    }
    if (announcer)
        announcer->announce(shownTitle + QStringLiteral(". ") + error.message(),
                            AccessibilityAnnouncer::Priority::normal);
}

QString ReactionErrorLine::titleText() const
{
    return m_title->text();
}

// --- Reason popover ----------------------------------------------------------------------

ReactionReasonPopover::ReactionReasonPopover(std::shared_ptr<ConversationReactions> reactions, QString messageId,
                                             QString runId, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_reactions(std::move(reactions)), m_messageId(std::move(messageId)),
      m_runId(std::move(runId))
{
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    //: Reason popover title
    auto *title = transcript::label(reactionText("What was wrong?", "Reason popover title"), int(TextStyle::headline));
    ScaledFont::apply(title, TextStyle::headline, QFont::DemiBold);
    column->addWidget(title);
    column->addWidget(transcript::label(
        //: Reason popover note
        reactionText("Optional. It is stored with your reaction so the company can improve its agents.",
                     "Reason popover note"),
        int(TextStyle::callout), true));

    m_field = new QPlainTextEdit(this);
    //: Reason field placeholder
    m_field->setPlaceholderText(reactionText("The reply was…", "Reason field placeholder"));
    //: Field label
    m_field->setAccessibleName(reactionText("Reason", "Field label"));
    m_field->setTabChangesFocus(true);
    const int line = m_field->fontMetrics().lineSpacing();
    m_field->setMinimumHeight(2 * line + 12);
    m_field->setMaximumHeight(5 * line + 12);
    m_field->installEventFilter(this);
    connect(m_field, &QPlainTextEdit::textChanged, this, &ReactionReasonPopover::limitReason);
    column->addWidget(m_field);

    auto *buttons = new QHBoxLayout;
    m_spinner = transcript::spinner(this);
    buttons->addWidget(m_spinner);
    m_counter = transcript::label(QString(), int(TextStyle::caption), true, this);
    m_counter->setWordWrap(false);
    buttons->addWidget(m_counter);
    buttons->addStretch(1);
    //: Button that closes the reason popover without a reason
    m_skip = new QPushButton(reactionText("Skip", "Button that closes the reason popover without a reason"), this);
    connect(m_skip, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(m_skip);
    //: Button
    m_send = new QPushButton(reactionText("Send", "Button"), this);
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &ReactionReasonPopover::send);
    buttons->addWidget(m_send);
    column->addLayout(buttons);

    // The field starts with the reason of the reaction stored now.
    if (const auto stored = m_reactions->reaction(m_messageId); stored && stored->reason)
        m_field->setPlainText(*stored->reason);
    connect(m_reactions.get(), &Model::changed, this, &ReactionReasonPopover::refresh);
    refresh();
}

int ReactionReasonPopover::characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

QString ReactionReasonPopover::leadingCharacters(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

void ReactionReasonPopover::limitReason()
{
    if (m_limiting)
        return;
    const QString text = m_field->toPlainText();
    if (characterCount(text) > reasonLimit) {
        m_limiting = true;
        m_field->setPlainText(leadingCharacters(text, reasonLimit));
        m_field->moveCursor(QTextCursor::End);
        m_limiting = false;
    }
    refresh();
}

QString ReactionReasonPopover::counterText() const
{
    return m_counter->text();
}

void ReactionReasonPopover::refresh()
{
    const bool busy = m_reactions->busyIds().contains(m_messageId);
    m_spinner->setVisible(busy);
    //: Character counter under the reason field
    m_counter->setText(
        reactionText("%1 of %2", "Character counter under the reason field")
            .arg(QLocale().toString(characterCount(m_field->toPlainText())), QLocale().toString(reasonLimit)));
    m_send->setEnabled(!busy && !m_field->toPlainText().trimmed().isEmpty());
}

bool ReactionReasonPopover::send()
{
    const QString reason = m_field->toPlainText().trimmed();
    if (reason.isEmpty() || m_reactions->busyIds().contains(m_messageId))
        return false;
    Reaction reaction;
    reaction.kind = Reaction::Kind::down;
    reaction.reason = reason;
    m_reactions->setReaction(reaction, m_messageId, m_runId);
    close();
    return true;
}

bool ReactionReasonPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ReactionReasonPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit closed();
}

// --- Bar -----------------------------------------------------------------------------

QString ReactionBar::goodReplyText()
{
    //: Reaction button
    return reactionText("Good reply", "Reaction button");
}

QString ReactionBar::badReplyText()
{
    //: Reaction button
    return reactionText("Bad reply", "Reaction button");
}

ReactionBar::ReactionBar(std::shared_ptr<ConversationReactions> reactions, QString messageId, QString runId,
                         AccessibilityAnnouncer *announcer, QWidget *parent)
    : QWidget(parent), m_reactions(std::move(reactions)), m_messageId(std::move(messageId)), m_runId(std::move(runId)),
      m_announcer(announcer)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    const auto thumb = [this](const QString &text, bool up) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setMinimumSize(24, 24);
        button->setIconSize(QSize(16, 16));
        button->setToolTip(text);
        button->setAccessibleName(text);
        connect(button, &QToolButton::clicked, this, [this, up] { clicked(up); });
        return button;
    };
    m_up = thumb(goodReplyText(), true);
    m_down = thumb(badReplyText(), false);
    row->addWidget(m_up);
    row->addWidget(m_down);
    m_mark = new QLabel(this);
    row->addWidget(m_mark);
    m_spinner = transcript::spinner(this);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addStretch(1);
    column->addLayout(row);
    m_row = row;
    m_lineHost = new QWidget(this);
    auto *lineBox = new QVBoxLayout(m_lineHost);
    lineBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_lineHost);

    connect(m_reactions.get(), &Model::changed, this, &ReactionBar::refresh);
    refresh();
    m_reactions->load(m_runId);
}

void ReactionBar::addTrailing(QWidget *widget)
{
    m_row->insertWidget(m_row->count() - 1, widget);
    m_hasTrailing = true;
    refresh();
}

ReactionBar::~ReactionBar()
{
    delete m_popover;
}

void ReactionBar::refresh()
{
    const ConversationReactions &model = *m_reactions;
    const std::optional<Reaction> stored = model.reaction(m_messageId);
    const bool busy = model.busyIds().contains(m_messageId);
    const bool canReact = model.canReact();
    const QColor secondary = transcript::secondaryColour(this);
    const QColor tint = palette().color(QPalette::Highlight);
    const auto showThumb = [&](QToolButton *button, bool up) {
        const bool selected = stored && (stored->kind == Reaction::Kind::up) == up;
        button->setVisible(canReact);
        button->setChecked(selected);
        button->setEnabled(!busy);
        button->setIcon(thumbIcon(up, selected, selected ? tint : secondary, 16));
    };
    showThumb(m_up, true);
    showThumb(m_down, false);
    if (!canReact && stored) {
        const bool up = stored->kind == Reaction::Kind::up;
        m_mark->setPixmap(thumbIcon(up, true, secondary, 16).pixmap(16, 16));
        //: Reaction state
        m_mark->setAccessibleName(up ? reactionText("Marked as a good reply", "Reaction state")
                                     : reactionText("Marked as a bad reply", "Reaction state"));
        m_mark->show();
    } else {
        m_mark->hide();
    }
    m_spinner->setVisible(busy);
    const bool showsRow = canReact || stored || busy;

    // At most one failure line: the last write's, else the run's failed read.
    bool changed = false;
    QString key;
    std::optional<AppError> error;
    if (const auto found = model.actionErrors().constFind(m_messageId); found != model.actionErrors().constEnd()) {
        key = QStringLiteral("a") + found->id.toString();
        error = *found;
    } else if (const auto failed = model.loadFailures().constFind(m_runId);
               canReact && failed != model.loadFailures().constEnd()) {
        key = QStringLiteral("l") + failed->id.toString();
        error = *failed;
    }
    if (key != m_lineKey) {
        m_lineKey = key;
        if (m_errorLine) {
            // Later: its own close or retry button may be what changed the model.
            m_errorLine->hide();
            m_errorLine->deleteLater();
            m_errorLine = nullptr;
        }
        if (error) {
            const std::weak_ptr<ConversationReactions> weak = m_reactions;
            const QString messageId = m_messageId;
            const QString runId = m_runId;
            if (key.startsWith(QLatin1Char('a'))) {
                std::function<void()> retry;
                if (reactionRetries(*error))
                    retry = [weak, messageId, runId] {
                        if (const auto reactions = weak.lock())
                            reactions->retry(messageId, runId);
                    };
                m_errorLine = new ReactionErrorLine(
                    *error, std::nullopt, retry,
                    [weak, messageId] {
                        if (const auto reactions = weak.lock())
                            reactions->dismissError(messageId);
                    },
                    m_announcer, m_lineHost);
            } else {
                m_errorLine = new ReactionErrorLine(
                    *error,
                    //: Caption under a reply when stored reactions failed to load
                    reactionText("Couldn't load your reaction",
                                 "Caption under a reply when stored reactions failed to load"),
                    [weak, runId] {
                        if (const auto reactions = weak.lock())
                            reactions->retryLoad(runId);
                    },
                    nullptr, m_announcer, m_lineHost);
            }
            m_lineHost->layout()->addWidget(m_errorLine);
        }
        m_lineHost->setVisible(m_errorLine != nullptr);
        changed = true;
    }
    // A bar with nothing to show takes no room under the reply.
    const bool shows = showsRow || m_errorLine || m_hasTrailing;
    if (!m_shows || *m_shows != shows) {
        m_shows = shows;
        setVisible(shows);
        changed = true;
    }
    if (changed && onLayoutChanged) {
        {
            // After the change has settled: the model may be in the middle of telling others.
            QPointer<ReactionBar> self = this;
            QTimer::singleShot(0, this, [self] {
                if (self && self->onLayoutChanged)
                    self->onLayoutChanged();
            });
        }
    }
}

void ReactionBar::clicked(bool up)
{
    const std::optional<Reaction> stored = m_reactions->reaction(m_messageId);
    const Reaction::Kind kind = up ? Reaction::Kind::up : Reaction::Kind::down;
    if (stored && stored->kind == kind) {
        m_reactions->setReaction(std::nullopt, m_messageId, m_runId);
        refresh();
        return;
    }
    Reaction reaction;
    reaction.kind = kind;
    m_reactions->setReaction(reaction, m_messageId, m_runId);
    refresh();
    if (!up)
        openReason();
}

void ReactionBar::openReason()
{
    delete m_popover;
    m_popover = new ReactionReasonPopover(m_reactions, m_messageId, m_runId, this);
    m_popover->adjustSize();
    // Hangs from the thumbs-down button, above it when there is no room below.
    const QPoint below = m_down->mapToGlobal(QPoint(m_down->width() / 2 - m_popover->width() / 2, m_down->height()));
    QPoint at = below;
    if (const QScreen *screen = m_down->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.y() + m_popover->height() > area.bottom())
            at.setY(m_down->mapToGlobal(QPoint(0, 0)).y() - m_popover->height());
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popover->width())));
    }
    m_popover->move(at);
    m_popover->show();
    m_popover->field()->setFocus();
}

// --- Menu items --------------------------------------------------------------------------

QList<QAction *> reactionMenuItems(const std::shared_ptr<ConversationReactions> &reactions, const QString &messageId,
                                   const QString &runId, QObject *parent)
{
    QList<QAction *> items;
    auto *divider = new QAction(parent);
    divider->setSeparator(true);
    items.append(divider);
    const std::optional<Reaction> stored = reactions->reaction(messageId);
    const bool busy = reactions->busyIds().contains(messageId);
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    const std::weak_ptr<ConversationReactions> weak = reactions;
    const auto item = [&](bool up) {
        const Reaction::Kind kind = up ? Reaction::Kind::up : Reaction::Kind::down;
        const bool removes = stored && stored->kind == kind;
        QString title;
        if (up)
            //: Context menu
            title = removes ? reactionText("Remove Good Reply", "Context menu")
                            : reactionText("Good Reply", "Context menu");
        else
            //: Context menu
            title =
                removes ? reactionText("Remove Bad Reply", "Context menu") : reactionText("Bad Reply", "Context menu");
        auto *action = new QAction(thumbIcon(up, false, colour, 16), title, parent);
        action->setEnabled(!busy);
        QObject::connect(action, &QAction::triggered, action, [weak, messageId, runId, removes, kind] {
            const auto model = weak.lock();
            if (!model)
                return;
            if (removes) {
                model->setReaction(std::nullopt, messageId, runId);
            } else {
                Reaction reaction;
                reaction.kind = kind;
                model->setReaction(reaction, messageId, runId);
            }
        });
        items.append(action);
    };
    item(true);
    item(false);
    return items;
}

} // namespace velko
