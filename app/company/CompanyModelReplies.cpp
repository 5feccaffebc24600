#include "app/company/CompanyModelReplies.h"

#include "app/foundation/service/AppError.h"

#include "sdk/core/JSONReader.h"

namespace velko {
namespace {

vrax::JSONValue companyReplyJSON(const vrax::HTTPResponse &reply)
{
    try {
        return vrax::parseJSON(reply.body);
    } catch (const vrax::DecodingError &error) {
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), error.description(), std::nullopt,
                       reply.status);
    }
}

} // namespace

CompanyReply companyReplyOf(const vrax::HTTPResponse &reply)
{
    const vrax::JSONValue json = companyReplyJSON(reply);
    CompanyReply read;
    try {
        read.profile = CompanyProfile::fromCompanyReply(json);
    } catch (AppError &error) {
        error.status = reply.status;
        throw;
    }
    if (const vrax::JSONValue *scope = json.asObject().find(QStringLiteral("pause_scope")); scope && !scope->isNull())
        read.pauseScope = CompanyPauseScope::fromJSON(*scope);
    return read;
}

std::optional<CompanyPauseScope> pausePreviewOf(const vrax::HTTPResponse &reply)
{
    const vrax::JSONValue json = companyReplyJSON(reply);
    const auto fail = [&](const QString &detail) {
        return AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), detail, std::nullopt, reply.status);
    };
    if (json.kind() != vrax::JSONValue::Kind::Object)
        throw fail(QStringLiteral("The pause preview is not a JSON object"));
    const vrax::JSONValue *scope = json.asObject().find(QStringLiteral("pause_scope"));
    if (!scope || scope->isNull())
        return std::nullopt;
    std::optional<CompanyPauseScope> read = CompanyPauseScope::fromJSON(*scope);
    if (!read)
        throw fail(QStringLiteral("The pause preview's \"pause_scope\" is not an object"));
    return read;
}

} // namespace velko
