#include "app/company/CompanyProfile.h"

#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"

namespace velko {
namespace {

[[noreturn]] void throwCompanyReplyFault(const QString &detail)
{
    throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), detail);
}

// An optional text of the company reply: absent or null gives none, another
// JSON type fails the reply.
std::optional<QString> companyReplyText(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (value->kind() != vrax::JSONValue::Kind::String)
        throwCompanyReplyFault(QStringLiteral("The company's \"%1\" is not a text").arg(key));
    return value->asString();
}

QString requiredCompanyReplyText(const vrax::JSONObject &object, const QString &key)
{
    const std::optional<QString> text = companyReplyText(object, key);
    if (!text)
        throwCompanyReplyFault(QStringLiteral("The company reply has no \"%1\"").arg(key));
    return *text;
}

std::optional<QDateTime> companyReplyTimestamp(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return parseISO8601Date(value->asString());
}

} // namespace

CompanyProfile CompanyProfile::fromCompanyReply(const vrax::JSONValue &reply)
{
    if (reply.kind() != vrax::JSONValue::Kind::Object)
        throwCompanyReplyFault(QStringLiteral("The company reply is not a JSON object"));
    const vrax::JSONObject &object = reply.asObject();
    CompanyProfile profile;
    profile.id = requiredCompanyReplyText(object, QStringLiteral("company_id"));
    profile.name = requiredCompanyReplyText(object, QStringLiteral("name"));
    profile.chiefOfStaffAgentId = companyReplyText(object, QStringLiteral("chief_of_staff_agent_id"));
    profile.status = CompanyStatus::fromRaw(companyReplyText(object, QStringLiteral("status")));
    if (const vrax::JSONValue *version = object.find(QStringLiteral("version")); version && !version->isNull()) {
        const std::optional<qint64> whole = version->kind() == vrax::JSONValue::Kind::Number
                                                ? version->intValue(vrax::IntRounding::exact)
                                                : std::nullopt;
        if (!whole)
            throwCompanyReplyFault(QStringLiteral("The company's \"version\" is not a whole number"));
        profile.version = *whole;
    }
    profile.businessType = companyReplyText(object, QStringLiteral("business_type"));
    profile.objective = companyReplyText(object, QStringLiteral("objective"));
    profile.description = companyReplyText(object, QStringLiteral("description"));
    profile.targetCustomer = companyReplyText(object, QStringLiteral("target_customer"));
    profile.timezone = companyReplyText(object, QStringLiteral("timezone"));
    profile.pausedAt = companyReplyTimestamp(object, QStringLiteral("paused_at"));
    profile.pauseReason = companyReplyText(object, QStringLiteral("pause_reason"));
    profile.launchedAt = companyReplyTimestamp(object, QStringLiteral("launched_at"));
    return profile;
}

} // namespace velko
