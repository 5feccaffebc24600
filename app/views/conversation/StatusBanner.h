#pragma once

// The first note about the conversation's connection or its last failed
// action, above the composer. Offline always wins ("No connection. Showing
// what was already loaded." or, with nothing loaded, "No connection. The
// conversation loads when it returns."); online, a run whose stream is
// reconnecting shows "Reconnecting…", a stream that gave up shows its error
// with "Reconnect", and otherwise the model's action error is shown in an
// ActionBanner with its recovery. Redraws as the model and the connectivity
// monitor change; keeps no state beyond the banner of the error it shows.

#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QWidget>

#include <QtCore/QUuid>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velko {

class AccessibilityAnnouncer;
class ActionBanner;
class ConnectivityMonitor;
class ConversationModel;
class ConversationSymbolLabel;

class StatusBanner : public QWidget
{
    Q_OBJECT

public:
    // actionError: the conversation's last failed action; activityError: the
    // last failed action on one of its missions or tasks.
    enum class Shown { nothing, offline, reconnecting, lost, actionError, activityError };

    StatusBanner(std::shared_ptr<ConversationModel> model, std::shared_ptr<ConnectivityMonitor> connectivity,
                 ErrorViewEnvironment errors, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);
    ~StatusBanner() override;

    Shown shown() const { return m_shown; }
    // The text of the notice shown (offline, reconnecting or the lost stream's title).
    QString noticeText() const;
    QPushButton *reconnectButton() const { return m_reconnect; }
    ActionBanner *actionBanner() const { return m_action; }

    static QString offlineLoadedText();
    static QString offlineEmptyText();
    static QString reconnectingText();
    static QString reconnectTitle();

    // Whether the model's live run is still going (unknown statuses count).
    static bool isRunActive(const ConversationModel &model);

private:
    void refresh();
    void showNotice(const QString &symbol, const QString &text);

    std::shared_ptr<ConversationModel> m_model;
    std::shared_ptr<ConnectivityMonitor> m_connectivity;
    ErrorViewEnvironment m_errors;
    AccessibilityAnnouncer *m_announcer;
    Shown m_shown = Shown::nothing;
    ConversationSymbolLabel *m_notice;
    QWidget *m_lostRow;
    ConversationSymbolLabel *m_lostTitle;
    QPushButton *m_reconnect;
    ActionBanner *m_action = nullptr;
    Shown m_actionShown = Shown::nothing;
};

} // namespace velko
