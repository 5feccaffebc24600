#pragma once

// Facts read out of a tool call's raw input and output texts: which agent a
// call addressed, which run it started, which platform files it produced,
// which question it asked the person. Pure functions, safe on any thread.

#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko::ToolCallReferences {

enum class Delegation { run, message };

struct DelegationRule
{
    Delegation delegation;
    // The input member that names the addressed agent.
    QString agentMember;
};

// "start_run" and "send_message"; made once, on first use.
const QHash<QString, DelegationRule> &delegations();

// The question of a successful "ask_user" call.
std::optional<TranscriptEntry::Question> question(const QString &toolName, const std::optional<QString> &input,
                                                  const std::optional<QString> &output);
std::optional<QString> addressedAgentId(const QString &toolName, const std::optional<QString> &input);
// The run a "start_run" call started, in lower case.
std::optional<QString> delegatedRunId(const QString &toolName, const std::optional<QString> &output);
// Every platform file named by a content address ("/api/v1/files/<id>/content")
// in the text, in lower case, each once, in order of first appearance.
QList<QString> fileIds(const std::optional<QString> &text);
// The file of the first content address in a link, in lower case.
std::optional<QString> fileId(const QString &link);

} // namespace velko::ToolCallReferences
