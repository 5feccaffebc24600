#include "app/auth/SignInRules.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QSysInfo>
#include <QtCore/QTextBoundaryFinder>

namespace velko {

QString truncatedToUTF16Length(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0 && next <= limit; next = finder.toNextBoundary())
        end = next;
    return text.left(end);
}

QString signInDeviceLabel(const std::optional<QString> &computerName)
{
    return truncatedToUTF16Length(
        QStringLiteral("Velko for Linux \u00B7 ") + computerName.value_or(QStringLiteral("Computer")), 80);
}

QString signInDeviceLabel()
{
    const QString name = QSysInfo::machineHostName();
    return signInDeviceLabel(name.isNull() ? std::nullopt : std::optional<QString>(name));
}

QSet<QString> keysToLogOut(const QHash<CredentialSlot, QString> &stored, const QSet<QString> &pastedPrefixes)
{
    const auto session = stored.constFind(CredentialSlot::userSession());
    if (session == stored.cend())
        return {};
    QSet<QString> keys{*session};
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (it.key().isUserSession())
            continue;
        const auto prefix = keyPrefix(*it);
        if (prefix && pastedPrefixes.contains(*prefix))
            continue;
        keys.insert(*it);
    }
    return keys;
}

bool isFinalRejection(const AppError &error)
{
    if (!error.status || *error.status < 400 || *error.status > 499 || *error.status == 429)
        return false;
    return error.code != QStringLiteral("IDEMPOTENCY_KEY_REUSED");
}

void decodeJSON(const vrax::JSONValue &json, CreatedAgentReply &out)
{
    const auto id = json[QStringLiteral("agent_id")];
    if (!id || !id->stringValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::KeyNotFound, {QStringLiteral("agent_id")},
                                  QStringLiteral("No text value for key \"agent_id\""));
    out.agentId = *id->stringValue();
}

void decodeJSON(const vrax::JSONValue &json, PromotedTenantReply &out)
{
    if (!json.objectValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an object"));
    const auto id = json[QStringLiteral("head_agent_id")];
    if (!id || id->isNull()) {
        out.headAgentId.reset();
        return;
    }
    if (!id->stringValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, {QStringLiteral("head_agent_id")},
                                  QStringLiteral("Expected text"));
    out.headAgentId = *id->stringValue();
}

} // namespace velko
