#include "app/conversations/ToolCallReferences.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"

namespace velko::ToolCallReferences {

namespace {

const QString filesPath = QStringLiteral("/api/v1/files/");
const QString contentSuffix = QStringLiteral("/content");

bool isReferenceHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// A UUID in its 8-4-4-4-12 hexadecimal form, in either case.
bool isUUID(QStringView text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != u'-' : !isReferenceHexDigit(text[i]))
            return false;
    }
    return true;
}

// The JSON object of a call's input, when it is one.
std::optional<vrax::JSONObject> inputObject(const std::optional<QString> &input)
{
    if (!input)
        return std::nullopt;
    try {
        return vrax::parseJSON(input->toUtf8()).objectValue();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The file identifier of the content address whose path starts at `at`.
std::optional<QString> identifierAt(const QString &text, qsizetype at)
{
    const qsizetype start = at + filesPath.size();
    const QStringView candidate = QStringView(text).mid(start, 36);
    if (!isUUID(candidate))
        return std::nullopt;
    if (!QStringView(text).mid(start + 36).startsWith(contentSuffix))
        return std::nullopt;
    return candidate.toString().toLower();
}

} // namespace

const QHash<QString, DelegationRule> &delegations()
{
    static const QHash<QString, DelegationRule> table{
        {QStringLiteral("start_run"), {Delegation::run, QStringLiteral("agent_id")}},
        {QStringLiteral("send_message"), {Delegation::message, QStringLiteral("to_agent_id")}},
    };
    return table;
}

std::optional<TranscriptEntry::Question> question(const QString &toolName, const std::optional<QString> &input,
                                                  const std::optional<QString> &output)
{
    if (toolName != u"ask_user")
        return std::nullopt;
    const auto object = inputObject(input);
    if (!object)
        return std::nullopt;
    const vrax::JSONValue *text = object->find(QStringLiteral("question"));
    if (!text || text->kind() != vrax::JSONValue::Kind::String || text->asString().isEmpty())
        return std::nullopt;

    TranscriptEntry::Question result;
    result.text = text->asString();
    if (const vrax::JSONValue *options = object->find(QStringLiteral("options"));
        options && options->kind() == vrax::JSONValue::Kind::Array) {
        for (const vrax::JSONValue &option : options->asArray())
            if (option.kind() == vrax::JSONValue::Kind::String)
                result.options.append(option.asString());
    }
    if (output) {
        const QString answer = output->trimmed();
        if (!answer.isEmpty())
            result.answer = answer;
    }
    return result;
}

std::optional<QString> addressedAgentId(const QString &toolName, const std::optional<QString> &input)
{
    const auto rule = delegations().constFind(toolName);
    if (rule == delegations().cend())
        return std::nullopt;
    const auto object = inputObject(input);
    if (!object)
        return std::nullopt;
    const vrax::JSONValue *agent = object->find(rule->agentMember);
    if (!agent || agent->kind() != vrax::JSONValue::Kind::String || agent->asString().isEmpty())
        return std::nullopt;
    return agent->asString();
}

std::optional<QString> delegatedRunId(const QString &toolName, const std::optional<QString> &output)
{
    const auto rule = delegations().constFind(toolName);
    if (rule == delegations().cend() || rule->delegation != Delegation::run || !output)
        return std::nullopt;
    static const QString key = QStringLiteral("\"run_id\":\"");
    const qsizetype at = output->indexOf(key);
    if (at < 0)
        return std::nullopt;
    const QStringView candidate = QStringView(*output).mid(at + key.size(), 36);
    if (!isUUID(candidate))
        return std::nullopt;
    return candidate.toString().toLower();
}

QList<QString> fileIds(const std::optional<QString> &text)
{
    QList<QString> ids;
    if (!text)
        return ids;
    for (qsizetype at = text->indexOf(filesPath); at >= 0; at = text->indexOf(filesPath, at + filesPath.size())) {
        if (auto id = identifierAt(*text, at); id && !ids.contains(*id))
            ids.append(*id);
    }
    return ids;
}

std::optional<QString> fileId(const QString &link)
{
    const qsizetype at = link.indexOf(filesPath);
    if (at < 0)
        return std::nullopt;
    return identifierAt(link, at);
}

} // namespace velko::ToolCallReferences
