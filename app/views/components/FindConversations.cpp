#include "app/views/components/FindConversations.h"

#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtWidgets/QAbstractButton>

namespace velko {

namespace {
constexpr char tagProperty[] = "findPanelAction";
}

bool isFindConversationsCommand(const QObject *sender)
{
    QVariant tag;
    if (const auto *action = qobject_cast<const QAction *>(sender))
        tag = action->data();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(sender))
        tag = button->property(tagProperty);
    else
        return false;
    bool ok = false;
    const int value = tag.toInt(&ok);
    return ok && tag.typeId() == QMetaType::Int && value == int(FindPanelAction::showFindInterface);
}

} // namespace velko
