#pragma once

// Where menu commands find the bundle of what has focus: from the focused
// widget up its parents to the first that publishes a bundle of the kind.
// Qt runs only enabled shortcuts, so the menus recompute their items when
// the focus moves: FocusedActionsWatcher says so once per turn of the loop.

#include "app/shell/FocusedActions.h"

#include <QtCore/QObject>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

namespace velko {

// A widget that publishes bundles; each kind it does not publish stays absent.
class FocusedActionPublisher
{
public:
    virtual ~FocusedActionPublisher() = default;
    virtual std::optional<AgentActions> agentActions() const { return std::nullopt; }
    virtual std::optional<FileActions> fileActions() const { return std::nullopt; }
    virtual std::optional<MemoryActions> memoryActions() const { return std::nullopt; }
    virtual std::optional<NavigationBackAction> navigationBack() const { return std::nullopt; }
    virtual std::optional<WorkspaceActions> workspaceActions() const { return std::nullopt; }
    virtual std::optional<SheetFilePreviewActions> sheetFilePreviewActions() const { return std::nullopt; }
    // Equal only to itself: a new object means another conversation.
    virtual std::shared_ptr<ConversationActions> conversationActions() const { return nullptr; }
};

// The conversation bundle nearest to `focus`, if any.
inline std::shared_ptr<ConversationActions> focusedConversationActions(const QWidget *focus)
{
    for (const QWidget *w = focus; w; w = w->parentWidget())
        if (const auto *publisher = dynamic_cast<const FocusedActionPublisher *>(w))
            if (auto bundle = publisher->conversationActions())
                return bundle;
    return nullptr;
}

// The bundle of that kind nearest to `focus` (the focused widget, then its parents).
template <class Bundle>
std::optional<Bundle> focusedBundle(const QWidget *focus, std::optional<Bundle> (FocusedActionPublisher::*kind)() const)
{
    for (const QWidget *w = focus; w; w = w->parentWidget()) {
        if (const auto *publisher = dynamic_cast<const FocusedActionPublisher *>(w)) {
            if (std::optional<Bundle> bundle = (publisher->*kind)())
                return bundle;
        }
    }
    return std::nullopt;
}

// Emits focusedActionsChanged() once after the focus moved (however often it
// moved in one turn of the event loop), and when a publisher calls republish().
class FocusedActionsWatcher : public QObject
{
    Q_OBJECT
public:
    explicit FocusedActionsWatcher(QObject *parent = nullptr);
    // A publisher's bundle changed.
    void republish();

signals:
    void focusedActionsChanged();

private:
    bool m_pending = false;
};

} // namespace velko
