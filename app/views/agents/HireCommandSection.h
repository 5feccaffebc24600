#pragma once

// The view of one hire connection: the personal connect command with its copy
// button (a concealed copy) and how long it stays valid, and the connection's
// state with the action that fits it: get a new command, open a chat with the
// connected agent, or recover from an error. Also the two small views that go
// with it: the block that shows a command, and a hired agent's presence.
//
//   auto *section = new velko::HireCommandSection(connection, u"Claude Code"_s, [this] { openChat(); }, environment);
//
// It keeps nothing of its own and redraws whenever the connection changes.

#include "app/agents/AgentHire.h"
#include "app/agents/HireConnection.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velko {

class AccessibilityAnnouncer;
class TaskRegistry;

struct HireViewEnvironment
{
    ErrorViewEnvironment errors;
    AccessibilityAnnouncer *announcer = nullptr;
    // Owns the hire and command requests, which must finish after the sheet
    // closed; none: the requests end with the view.
    TaskRegistry *tasks = nullptr;
};

// The small busy spinner of the hire views, named "In Progress" for screen readers.
QProgressBar *hireSpinner(QWidget *parent);

// A command's text as typed: monospaced, selectable, wrapped, on a soft fill.
class CommandText : public QLabel
{
    Q_OBJECT
public:
    explicit CommandText(const QString &command, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A hired agent's presence: a coloured dot and its word.
class HirePresenceLabel : public QWidget
{
    Q_OBJECT
public:
    explicit HirePresenceLabel(AgentHire::Presence presence, QWidget *parent = nullptr);
    void setPresence(AgentHire::Presence presence);
    AgentHire::Presence presence() const { return m_presence; }
    QString text() const;
    // Yellow for waiting, green for online, grey otherwise.
    static QColor dotColour(AgentHire::Presence presence);

private:
    AgentHire::Presence m_presence;
    QLabel *m_text;
    QWidget *m_dot;
};

class HireCommandSection : public QWidget
{
    Q_OBJECT

public:
    HireCommandSection(std::shared_ptr<HireConnection> connection, QString catalogName, std::function<void()> openChat,
                       HireViewEnvironment environment, QWidget *parent = nullptr);
    ~HireCommandSection() override;

    // The minutes the note under a command names: the lifetime in whole
    // minutes, at least 1.
    static qint64 noteMinutes(qint64 ttlSeconds);
    static QString commandNote(qint64 ttlSeconds);

    // What the section shows now, for tests and screen readers.
    QString statusText() const;
    QString commandText() const;
    QString noteText() const;
    QPushButton *getNewOneButton() const;
    QPushButton *openChatButton() const;
    QWidget *copyButton() const;
    QWidget *errorActions() const;
    QString checkErrorText() const;

    // "Get a New One": asks the connection for a new command.
    void getNewCommand();

private:
    void rebuild();
    void clear();

    std::shared_ptr<HireConnection> m_connection;
    QString m_catalogName;
    std::function<void()> m_openChat;
    HireViewEnvironment m_environment;
    QVBoxLayout *m_layout;
    QLabel *m_status = nullptr;
    QLabel *m_command = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_checkError = nullptr;
    QPushButton *m_getNewOne = nullptr;
    QPushButton *m_openChatButton = nullptr;
    QWidget *m_copy = nullptr;
    QWidget *m_errorActions = nullptr;
    std::unique_ptr<struct HireCommandTasks> m_tasks;
};

} // namespace velko
