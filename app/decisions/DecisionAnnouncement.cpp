#include "app/decisions/DecisionAnnouncement.h"

#include "app/decisions/DecisionItem.h"

#include <QtCore/QCoreApplication>

#include <algorithm>

namespace velko {

namespace {

QString announcementText(const char *text, const char *comment, int n = -1)
{
    return QCoreApplication::translate("velko::DecisionAnnouncement", text, comment, n);
}

} // namespace

QString actionDisplayName(const QString &toolName)
{
    const qsizetype slash = toolName.lastIndexOf(QLatin1Char('/'));
    QString name = slash < 0 ? toolName : toolName.mid(slash + 1);
    name.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    name = name.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (name.isEmpty())
        return toolName;
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(firstLength).toUpper() + name.mid(firstLength);
}

DecisionAnnouncement DecisionAnnouncement::forItem(const DecisionItem &item, bool canAct,
                                                   std::optional<QString> failureNote)
{
    DecisionAnnouncement a;
    switch (item.kind.value()) {
    case DecisionItem::Kind::Case::approval:
        a.kind = Kind::approval;
        break;
    case DecisionItem::Kind::Case::input:
        a.kind = Kind::question;
        break;
    default:
        a.kind = Kind::paused;
        break;
    }
    a.key = item.runId;
    a.runId = item.runId;
    a.signature = item.signature();
    a.sessionId = item.sessionId;
    a.agentName = item.agentName;
    a.actionCount = item.actionCount();
    for (const auto &tool : item.tools)
        a.actionNames.append(actionDisplayName(tool.name));
    if (item.kind.is(DecisionItem::Kind::Case::input) && !item.summary.isEmpty())
        a.question = item.summary;
    a.options = item.options;
    a.canAct = canAct;
    a.failureNote = std::move(failureNote);
    return a;
}

DecisionAnnouncement DecisionAnnouncement::forTask(const QString &taskId, const QString &sessionId, bool canAct)
{
    DecisionAnnouncement a;
    a.kind = Kind::taskConfirmation;
    a.key = QStringLiteral("task:") + taskId;
    a.sessionId = sessionId;
    a.taskId = taskId;
    a.canAct = canAct;
    return a;
}

QString DecisionAnnouncement::title() const
{
    const QString name =
        agentName ? *agentName
                  : announcementText("Chief of Staff", "Fallback name of the Head Agent until its real name loads");
    switch (kind) {
    case Kind::approval:
        return announcementText("%1 Asks for Permission", "Notification title").arg(name);
    case Kind::question:
        return announcementText("%1 Has a Question", "Notification title").arg(name);
    case Kind::paused:
        return announcementText("%1 Paused a Run", "Notification title").arg(name);
    case Kind::taskConfirmation:
        break;
    }
    return announcementText("A Task Waits for Confirmation", "Notification title");
}

QString DecisionAnnouncement::body() const
{
    if (failureNote)
        return *failureNote;
    switch (kind) {
    case Kind::approval: {
        const QString name =
            agentName ? *agentName
                      : announcementText("Chief of Staff", "Fallback name of the Head Agent until its real name loads");
        QString text =
            announcementText("%1 wants to run %n actions before it continues.",
                             "Decision summary: the agent and how many actions it asks to run", int(actionCount))
                .arg(name);
        QList<QString> names = actionNames;
        for (auto &n : names)
            n = n.normalized(QString::NormalizationForm_C);
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (!names.isEmpty())
            text += QLatin1Char('\n') + names.join(QStringLiteral(", "));
        return text;
    }
    case Kind::question: {
        QString text =
            question ? *question : announcementText("The run waits for your answer.", "Question notification body");
        if (!options.isEmpty())
            text += QLatin1Char('\n') + options.join(QStringLiteral(" \u00B7 "));
        return text;
    }
    case Kind::paused:
        return announcementText("The run stopped and waits to be resumed.", "Paused run body");
    case Kind::taskConfirmation:
        break;
    }
    return announcementText("A proposed task runs only after you confirm it.", "Task confirmation notification body");
}

QString DecisionAnnouncement::category() const
{
    if (!canAct)
        return QStringLiteral("decision.open");
    switch (kind) {
    case Kind::approval:
        return QStringLiteral("decision.approval");
    case Kind::question:
        return QStringLiteral("decision.question");
    case Kind::paused:
        return QStringLiteral("decision.paused");
    case Kind::taskConfirmation:
        break;
    }
    return taskId ? QStringLiteral("decision.task") : QStringLiteral("decision.open");
}

} // namespace velko
