#include "app/views/components/ErrorExplanationButton.h"

#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

// Closes with the button's state when Qt closes the popup (a click outside, Escape).
class ExplanationPopover final : public QFrame
{
public:
    ExplanationPopover(QWidget *anchor, std::function<void()> closed)
        : QFrame(anchor, Qt::Popup), m_closed(std::move(closed))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setFrameShape(QFrame::StyledPanel);
    }

protected:
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        if (m_closed) {
            auto closed = std::move(m_closed);
            m_closed = nullptr;
            closed();
        }
    }

private:
    std::function<void()> m_closed;
};

} // namespace

ErrorExplanationButton::ErrorExplanationButton(const AppError &error, QWidget *parent)
    : QToolButton(parent), m_error(error)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIcon(symbolIcon(QStringLiteral("info.circle"), palette().color(QPalette::ButtonText), 16));
    setIconSize(QSize(16, 16));
    setMinimumSize(28, 28);
    setToolTip(label());
    setAccessibleName(label());
    setCursor(Qt::PointingHandCursor);
    connect(this, &QToolButton::clicked, this, &ErrorExplanationButton::toggle);
}

ErrorExplanationButton::~ErrorExplanationButton()
{
    if (m_popover)
        delete m_popover.data();
}

QString ErrorExplanationButton::label()
{
    return QCoreApplication::translate("ErrorActions", "Show Error Details",
                                       "Opens the full explanation of a failed action");
}

QWidget *ErrorExplanationButton::explanation() const
{
    return m_popover.data();
}

void ErrorExplanationButton::setError(const AppError &error)
{
    const bool differs = !(error == m_error);
    m_error = error;
    if (differs)
        setShowsExplanation(false);
}

void ErrorExplanationButton::toggle()
{
    setShowsExplanation(!m_showsExplanation);
}

void ErrorExplanationButton::setShowsExplanation(bool shows)
{
    if (shows == m_showsExplanation)
        return;
    m_showsExplanation = shows;
    if (!shows) {
        if (m_popover)
            m_popover->close();
        m_popover.clear();
        return;
    }
    auto *popover = new ExplanationPopover(this, [this] {
        m_showsExplanation = false;
        m_popover.clear();
    });
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto *title = new QLabel(m_error.title(), popover);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    title->setAccessibleDescription(QStringLiteral("heading level 1"));
    ScaledFont::apply(title, TextStyle::headline);
    auto *message = new QLabel(m_error.message(), popover);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    message->setForegroundRole(QPalette::PlaceholderText);
    ScaledFont::apply(message, TextStyle::callout);
    layout->addWidget(title);
    layout->addWidget(message);
    popover->setFixedWidth(360);
    popover->adjustSize();
    popover->move(mapToGlobal(QPoint(0, height())));
    m_popover = popover;
    popover->show();
}

} // namespace velko
