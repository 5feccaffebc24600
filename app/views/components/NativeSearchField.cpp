#include "app/views/components/NativeSearchField.h"

#include "app/views/components/FindConversations.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>

#include <algorithm>

namespace velko {

NativeSearchField::NativeSearchField(const QString &prompt, bool steersFocus, QWidget *parent)
    : QLineEdit(parent), m_steersFocus(steersFocus)
{
    setClearButtonEnabled(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPrompt(prompt);
    connect(this, &QLineEdit::textChanged, this, &NativeSearchField::boundTextChanged);
    m_findAction = new QAction(this);
    m_findAction->setData(int(FindPanelAction::showFindInterface));
}

void NativeSearchField::setBoundText(const QString &text)
{
    if (text != this->text())
        setText(text);
}

void NativeSearchField::setPrompt(const QString &prompt)
{
    setPlaceholderText(prompt);
    setAccessibleName(prompt);
}

void NativeSearchField::updateFocus(bool focus, int focusRequest)
{
    if (!m_steersFocus)
        return;
    if (focus && (!m_lastRequestedFocus || m_lastFocusRequest != focusRequest)) {
        QPointer<NativeSearchField> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->window() || !self->isVisible())
                return;
            self->setFocus(Qt::OtherFocusReason);
            self->selectAll();
        });
    }
    m_lastRequestedFocus = focus;
    m_lastFocusRequest = focusRequest;
}

void NativeSearchField::performFindPanelAction(const QObject *sender)
{
    if (m_steersFocus && isFindConversationsCommand(sender))
        selectAll();
}

QSize NativeSearchField::sizeHint() const
{
    const QSize natural = QLineEdit::sizeHint();
    return QSize(240, std::max(natural.height(), 28));
}

void NativeSearchField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    tellFocus(true);
}

void NativeSearchField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    tellFocus(false);
}

bool NativeSearchField::event(QEvent *event)
{
    // The Find shortcut belongs to the field while it steers its focus.
    if (m_steersFocus && event->type() == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Find)) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void NativeSearchField::keyPressEvent(QKeyEvent *event)
{
    if (m_steersFocus && event->matches(QKeySequence::Find)) {
        performFindPanelAction(m_findAction);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NativeSearchField::tellFocus(bool focus)
{
    QPointer<NativeSearchField> self(this);
    QTimer::singleShot(0, this, [self, focus] {
        if (!self)
            return;
        if (self->m_steersFocus)
            self->m_lastRequestedFocus = focus;
        emit self->focusChanged(focus);
    });
}

} // namespace velko
