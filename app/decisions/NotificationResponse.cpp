#include "app/decisions/NotificationResponse.h"

#include <QtCore/QStringList>

namespace velko {

NotificationResponse NotificationResponse::open(std::optional<QString> runId, std::optional<QString> sessionId,
                                                bool focusesAnswer)
{
    NotificationResponse r;
    r.kind = Kind::open;
    r.runId = std::move(runId);
    r.sessionId = std::move(sessionId);
    r.focusesAnswer = focusesAnswer;
    return r;
}

NotificationResponse NotificationResponse::approve(QString runId, std::optional<QString> sessionId,
                                                   std::optional<QString> signature)
{
    NotificationResponse r;
    r.kind = Kind::approve;
    r.runId = std::move(runId);
    r.sessionId = std::move(sessionId);
    r.signature = std::move(signature);
    return r;
}

NotificationResponse NotificationResponse::reviewDecline(QString runId, std::optional<QString> sessionId)
{
    NotificationResponse r;
    r.kind = Kind::reviewDecline;
    r.runId = std::move(runId);
    r.sessionId = std::move(sessionId);
    return r;
}

NotificationResponse NotificationResponse::resume(QString runId, std::optional<QString> sessionId,
                                                  std::optional<QString> signature)
{
    NotificationResponse r = approve(std::move(runId), std::move(sessionId), std::move(signature));
    r.kind = Kind::resume;
    return r;
}

NotificationResponse NotificationResponse::answer(QString runId, std::optional<QString> sessionId, QString text,
                                                  std::optional<QString> signature)
{
    NotificationResponse r = approve(std::move(runId), std::move(sessionId), std::move(signature));
    r.kind = Kind::answer;
    r.text = std::move(text);
    return r;
}

NotificationResponse NotificationResponse::confirmTask(QString taskId, QString sessionId, bool execute)
{
    NotificationResponse r;
    r.kind = Kind::confirmTask;
    r.taskId = std::move(taskId);
    r.sessionId = std::move(sessionId);
    r.execute = execute;
    return r;
}

QString NotificationResponse::describe() const
{
    static const char *const names[] = {"open", "approve", "reviewDecline", "resume", "answer", "confirmTask"};
    QStringList parts{QString::fromLatin1(names[int(kind)])};
    if (runId)
        parts << QStringLiteral("run=") + *runId;
    if (sessionId)
        parts << QStringLiteral("session=") + *sessionId;
    if (kind == Kind::confirmTask)
        parts << QStringLiteral("task=") + taskId << QStringLiteral("execute=%1").arg(execute ? "yes" : "no");
    if (kind == Kind::answer)
        parts << QStringLiteral("answer length=%1").arg(text.size());
    if (signature)
        parts << QStringLiteral("signed");
    if (focusesAnswer)
        parts << QStringLiteral("focuses answer");
    return parts.join(QLatin1Char(' '));
}

} // namespace velko
