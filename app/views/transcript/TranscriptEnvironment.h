#pragma once

// What the transcript takes from the conversation window that places it:
// handed to TranscriptView's constructor and passed down to every row.

#include "app/agents/mascot/AgentFace.h"
#include "app/views/components/ErrorViewEnvironment.h"
#include "app/views/markdown/MarkdownEnvironment.h"

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <optional>

class QWidget;

#include <memory>

namespace velko {

class AccessibilityAnnouncer;
class WorkspaceSession;

struct TranscriptEnvironment
{
    // Display name of the conversation's agent.
    QString agentName;
    // The person's choice to see tool calls, tool output and reasoning.
    bool showsAgentDetails = false;
    // Puts the keyboard focus into the conversation's composer.
    std::function<void()> focusComposer;
    // The conversation is with the company's head agent (the introduction depends on it).
    bool isWithHeadAgent = true;
    // The look of the conversation's agent (its mascot). None: the transcript
    // makes it from the agent's record in the workspace's directory.
    std::optional<AgentFace> agentFace;
    // The window's workspace session, in a company window: its company and agent
    // directory choose the introduction (starter prompts, a hired agent's caption).
    std::weak_ptr<WorkspaceSession> workspace;
    // The system's reduce-motion setting: the jump to the latest is immediate.
    bool reduceMotion = false;
    // How replies are drawn; the transcript sets selectable prose and each reply's menu itself.
    MarkdownEnvironment markdown;
    // The recovery buttons of errors shown in rows.
    ErrorViewEnvironment errors;
    // Speaks failed sends and kept answers; none: nothing is spoken.
    AccessibilityAnnouncer *announcer = nullptr;
    // Makes the row of one queued follow-up (the conversation window's); none
    // leaves queued follow-ups out of the column.
    std::function<QWidget *(const QUuid &messageID, QWidget *parent)> queuedFollowUpRow;
    // Shows a file in the desktop's file manager; empty opens its folder.
    std::function<void(const QString &path)> revealFile;
    // Opens a downloaded file of a message with the desktop's application;
    // none: the desktop's default for its type.
    std::function<void(const QUrl &local)> openFile;
};

} // namespace velko
