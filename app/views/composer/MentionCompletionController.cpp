#include "app/views/composer/MentionCompletionController.h"

#include "app/views/composer/ComposerTextView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFrame>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr int completionMinimumWidth = 240;
constexpr int completionMaximumWidth = 400;
constexpr int completionVisibleRows = 6;

} // namespace

MentionCompletionController::MentionCompletionController(ComposerTextView *editor, ComposerCompletionKind kind)
    : m_editor(editor), m_kind(kind)
{
}

MentionCompletionController::~MentionCompletionController()
{
    stopMonitoring();
    delete m_popup.data();
}

QString MentionCompletionController::displayText(const QString &row) const
{
    return m_kind == ComposerCompletionKind::mention ? QLatin1Char('@') + row : row;
}

void MentionCompletionController::ensurePopup()
{
    QWidget *window = m_editor ? m_editor->window() : nullptr;
    if (m_popup && m_popup->parentWidget() == window)
        return;
    delete m_popup.data();
    m_popup = new QFrame(window);
    m_popup->setObjectName(QStringLiteral("composerCompletion"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setAutoFillBackground(true);
    m_popup->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(m_popup);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setSpacing(0);
    m_list->setUniformItemSizes(true);
    m_list->setAccessibleName(m_kind == ComposerCompletionKind::command
                                  ? QCoreApplication::translate("MentionCompletionController", "Commands",
                                                                "Local composer action suggestions")
                                  : QCoreApplication::translate("MentionCompletionController", "Agents",
                                                                "Local composer action suggestions"));
    m_popup->setAccessibleName(QCoreApplication::translate(
        "MentionCompletionController", "Local composer action suggestions", "Local composer action suggestions"));
    layout->addWidget(m_list);
    QObject::connect(m_list, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
    m_popup->hide();
}

void MentionCompletionController::show(const QStringList &rows)
{
    if (!m_editor || !m_editor->window())
        return;
    ensurePopup();
    const QString selected = selectedRow() >= 0 ? m_rows.value(selectedRow()) : QString();
    const QFont font = m_editor->font();
    if (rows != m_rows || font != m_displayedFont) {
        m_rows = rows;
        m_displayedFont = font;
        m_list->clear();
        const int rowHeight = std::max(28, int(std::ceil(QFontMetricsF(font).height())) + 8);
        for (const QString &row : rows) {
            auto *item = new QListWidgetItem(displayText(row), m_list);
            item->setFont(font);
            item->setSizeHint(QSize(0, rowHeight));
            item->setData(Qt::AccessibleTextRole, displayText(row));
        }
        const qsizetype keep = selected.isEmpty() ? -1 : rows.indexOf(selected);
        m_list->setCurrentRow(keep >= 0 ? int(keep) : 0);
        m_list->scrollToItem(m_list->currentItem());
    }
    place();
    const bool wasShown = m_popup->isVisible();
    m_popup->show();
    m_popup->raise();
    if (!wasShown)
        startMonitoring();
}

void MentionCompletionController::place()
{
    QWidget *window = m_popup->parentWidget();
    const QFontMetricsF metrics(m_displayedFont);
    const int rowHeight = std::max(28, int(std::ceil(metrics.height())) + 8);
    int widest = 0;
    for (const QString &row : m_rows)
        widest = std::max(widest, int(std::ceil(metrics.horizontalAdvance(displayText(row)))));
    int maximumWidth = completionMaximumWidth;
    if (const QScreen *screen = window->screen())
        maximumWidth = std::min(maximumWidth, screen->availableGeometry().width() - 32);
    maximumWidth = std::min(maximumWidth, window->width());
    const int width = std::clamp(widest + 32, std::min(completionMinimumWidth, maximumWidth), maximumWidth);
    const int visible = std::min<int>(int(m_rows.size()), completionVisibleRows);
    m_list->setVerticalScrollBarPolicy(m_rows.size() > completionVisibleRows ? Qt::ScrollBarAsNeeded
                                                                             : Qt::ScrollBarAlwaysOff);
    const QMargins margins = m_popup->layout()->contentsMargins();
    const int height = visible * rowHeight + 2 * m_popup->frameWidth() + margins.top() + margins.bottom();
    m_popup->resize(width, height);

    // Above the composer, at the caret, inside the window; below it when there is no room above.
    QWidget *anchor = m_editor->completionAnchor();
    const QRect caret = m_editor->cursorRect();
    const QPoint caretInWindow = m_editor->viewport()->mapTo(window, caret.topLeft());
    const QPoint anchorTop = anchor->mapTo(window, QPoint(0, 0));
    int x = std::clamp(caretInWindow.x(), 0, std::max(0, window->width() - width));
    int y = anchorTop.y() - height - 4;
    if (y < 0)
        y = anchorTop.y() + anchor->height() + 4;
    m_popup->move(x, y);
}

void MentionCompletionController::moveSelection(int delta)
{
    if (m_rows.isEmpty() || !m_list)
        return;
    const int row = std::clamp(selectedRow() + delta, 0, int(m_rows.size()) - 1);
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->currentItem());
}

void MentionCompletionController::chooseSelected()
{
    const int row = selectedRow();
    if (row >= 0 && row < m_rows.size())
        chooseRow(row);
}

void MentionCompletionController::chooseRow(int row)
{
    if (!m_editor || row < 0 || row >= m_rows.size())
        return;
    const QString chosen = m_rows.at(row);
    if (m_kind == ComposerCompletionKind::mention)
        m_editor->chooseMention(chosen);
    else
        m_editor->chooseCommand(chosen);
}

int MentionCompletionController::selectedRow() const
{
    return m_list ? m_list->currentRow() : -1;
}

bool MentionCompletionController::isShown() const
{
    return m_popup && m_popup->isVisible();
}

QWidget *MentionCompletionController::popup() const
{
    return m_popup;
}

void MentionCompletionController::close()
{
    if (m_popup)
        m_popup->hide();
}

void MentionCompletionController::startMonitoring()
{
    if (m_monitoring)
        return;
    m_monitoring = true;
    qApp->installEventFilter(this);
    m_watchedWindow = m_editor ? m_editor->window() : nullptr;
}

void MentionCompletionController::stopMonitoring()
{
    if (!m_monitoring)
        return;
    m_monitoring = false;
    qApp->removeEventFilter(this);
    m_watchedWindow = nullptr;
}

void MentionCompletionController::dismissFromOutside()
{
    if (!m_editor) {
        stopMonitoring();
        close();
        return;
    }
    if (m_kind == ComposerCompletionKind::mention)
        m_editor->dismissMentionCompletion();
    else
        m_editor->dismissCommandCompletion();
}

bool MentionCompletionController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: {
        // A click or scroll elsewhere closes the list and still reaches its target.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && m_popup && widget->isWidgetType() && !m_popup->isAncestorOf(widget) && widget != m_popup
            && !widget->isWindow())
            dismissFromOutside();
        break;
    }
    case QEvent::WindowDeactivate:
    case QEvent::Close:
        if (watched == m_watchedWindow)
            dismissFromOutside();
        break;
    case QEvent::ApplicationDeactivate:
        dismissFromOutside();
        break;
    case QEvent::Resize:
        // The window's new size moves the composer: the list follows it once the layout has run.
        if (watched == m_watchedWindow) {
            QPointer<MentionCompletionController> self(this);
            QTimer::singleShot(0, this, [self]() {
                if (self && self->isShown() && self->m_editor)
                    self->place();
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velko
