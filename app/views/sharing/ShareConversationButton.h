#pragma once

// The toolbar button "Share" of a main window and its popover "Share
// Conversation", where the person sees and manages the public link of the
// shown conversation: its address (copied to the clipboard as plain text),
// who may do what with it and until when; creating, replacing and stopping
// a link go through a confirmation first. Everything shown comes from the
// conversation's ConversationSharing; the button keeps the options chosen in
// the popover (role, expiry, replace mode) for as long as the window shows
// this conversation.

#include "app/conversations/ConversationShareConfirmation.h"
#include "app/conversations/ConversationSharing.h"

#include <QtCore/QPointer>
#include <QtWidgets/QFrame>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velko {

class AccessibilityAnnouncer;
class NotificationBus;

enum class ShareLinkExpiry { never, day, week, month };

struct ShareLinkExpiryText
{
    static QList<ShareLinkExpiry> all()
    {
        return {ShareLinkExpiry::never, ShareLinkExpiry::day, ShareLinkExpiry::week, ShareLinkExpiry::month};
    }
    static QString title(ShareLinkExpiry expiry);
    static QString confirmationWording(ShareLinkExpiry expiry);
    static std::optional<double> expiresInHours(ShareLinkExpiry expiry);
};

struct ShareConversationOptions
{
    ShareStatus::Role role = ShareStatus::Role::viewer;
    ShareLinkExpiry expiry = ShareLinkExpiry::never;
    bool isReplacing = false;
    friend bool operator==(const ShareConversationOptions &, const ShareConversationOptions &) = default;
};

class ShareConversationPopover : public QFrame
{
    Q_OBJECT

public:
    ShareConversationPopover(std::shared_ptr<ConversationSharing> sharing, ShareConversationOptions *options,
                             std::function<void(const ConversationShareConfirmation &)> requestConfirmation,
                             AccessibilityAnnouncer *announcer = nullptr, QWidget *parent = nullptr);

    // The texts shown now, in order (for tests and accessibility).
    QStringList texts() const;
    QPushButton *button(const QString &text) const;
    QComboBox *rolePicker() const { return m_rolePicker; }
    QComboBox *expiryPicker() const { return m_expiryPicker; }
    bool didCopy() const { return m_didCopy; }

    // Copies the shown address when it is still the link's live address.
    void copyLink(const QUrl &shown);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *errorBlock(const AppError &error, std::function<void()> retry, QWidget *parent);
    QWidget *settingsGrid(QWidget *parent);
    QWidget *livePart(const ShareStatus &link, QWidget *parent);
    QWidget *expiredPart(const ShareStatus &link, QWidget *parent);
    QWidget *noLinkPart(QWidget *parent);
    void confirm(ConversationShareConfirmation::Operation operation);
    void followLink();

    std::shared_ptr<ConversationSharing> m_sharing;
    ShareConversationOptions *m_options;
    std::function<void(const ConversationShareConfirmation &)> m_requestConfirmation;
    AccessibilityAnnouncer *m_announcer;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QComboBox *m_rolePicker = nullptr;
    QComboBox *m_expiryPicker = nullptr;
    QTimer *m_copyReset = nullptr;
    QTimer *m_expiryTick = nullptr;
    bool m_didCopy = false;
    bool m_rebuildQueued = false;
    std::optional<QUrl> m_followedUrl;
    std::optional<ShareStatus::Role> m_followedRole;
    QStringList m_announced;
};

class ShareConversationButton : public QToolButton
{
    Q_OBJECT

public:
    ShareConversationButton(std::shared_ptr<ConversationSharing> sharing, QWidget *parent = nullptr);
    ~ShareConversationButton() override;

    // Opens the popover when the bus asks to share `conversationModel`.
    void followShareRequests(NotificationBus *bus, const QObject *conversationModel);
    void setAnnouncer(AccessibilityAnnouncer *announcer) { m_announcer = announcer; }

    void setPresented(bool presented);
    bool isPresented() const { return m_popover && m_popover->isVisible(); }
    ShareConversationPopover *popover() const { return m_popover; }
    const ShareConversationOptions &options() const { return m_options; }
    // The pending confirmation's alert.
    QMessageBox *confirmation() const { return m_confirmation; }

private:
    void refreshEnabled();
    void presentConfirmation(const ConversationShareConfirmation &confirmation);

    std::shared_ptr<ConversationSharing> m_sharing;
    ShareConversationOptions m_options;
    AccessibilityAnnouncer *m_announcer = nullptr;
    QPointer<ShareConversationPopover> m_popover;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace velko
