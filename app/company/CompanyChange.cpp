#include "app/company/CompanyChange.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONReader.h"

namespace velko {
namespace {

std::optional<QString> changeLogText(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;
    return value->asString();
}

} // namespace

namespace detail {

CompanyLogReply readCompanyLogReply(const QByteArray &body)
{
    const CompanyItemsReply reply = companyItemsReply(body);
    const vrax::JSONObject &object = reply.root;
    CompanyLogReply log;
    log.items = reply.items;
    if (const vrax::JSONValue *total = object.find(QStringLiteral("total"));
        total && total->kind() == vrax::JSONValue::Kind::Number)
        log.total = total->intValue(vrax::IntRounding::towardZero);
    if (const vrax::JSONValue *truncated = object.find(QStringLiteral("truncated"));
        truncated && truncated->kind() == vrax::JSONValue::Kind::Bool)
        log.truncated = truncated->boolValue().value_or(false);
    return log;
}

} // namespace detail

std::optional<CompanyChange> CompanyChange::fromJSON(const vrax::JSONObject &object)
{
    const vrax::JSONValue *version = object.find(QStringLiteral("version"));
    if (!version || version->kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    const auto whole = version->intValue(vrax::IntRounding::towardZero);
    if (!whole)
        return std::nullopt;
    CompanyChange change;
    change.version = *whole;
    change.at = parseISO8601Date(changeLogText(object, QStringLiteral("at")));
    change.actor = changeLogText(object, QStringLiteral("actor"));
    change.source = changeLogText(object, QStringLiteral("source"));
    change.summary = changeLogText(object, QStringLiteral("summary")).value_or(QString());
    if (const vrax::JSONValue *fields = object.find(QStringLiteral("fields"));
        fields && fields->kind() == vrax::JSONValue::Kind::Array) {
        QStringList names;
        bool allTexts = true;
        for (const vrax::JSONValue &field : fields->asArray()) {
            allTexts = allTexts && field.kind() == vrax::JSONValue::Kind::String;
            if (allTexts)
                names << field.asString();
        }
        if (allTexts)
            change.fields = names;
    }
    return change;
}

CompanyChange::Log CompanyChange::Log::parse(const QByteArray &body)
{
    const detail::CompanyLogReply reply = detail::readCompanyLogReply(body);
    Log log;
    for (const vrax::JSONObject &item : reply.items) {
        if (auto change = CompanyChange::fromJSON(item))
            log.changes.append(std::move(*change));
    }
    log.total = reply.total.value_or(log.changes.size());
    log.truncated = reply.truncated;
    return log;
}

} // namespace velko
