#pragma once

// The company as the platform describes it, read from the company reply (the
// company read, a profile write, a pause or resume) and from the "company"
// object of the blueprint.

#include "app/company/CompanyStatus.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct CompanyProfile
{
    QString id;
    QString name;
    std::optional<QString> chiefOfStaffAgentId;
    CompanyStatus status;
    qint64 version = 0; // sent back as "expected_version" by profile writes
    std::optional<QString> businessType;
    std::optional<QString> objective;
    std::optional<QString> description;
    std::optional<QString> targetCustomer;
    std::optional<QString> timezone;
    std::optional<QDateTime> pausedAt;
    std::optional<QString> pauseReason;
    std::optional<QDateTime> launchedAt;

    // Reads the company's fields from the top level of a company reply.
    // Strict about what the client cannot do without: "company_id" and
    // "name" must be texts, and every present field must have its JSON type
    // ("version" a whole number); null counts as absent. Timestamps that do
    // not read are absent. Throws AppError (unexpectedResponse, retry, with
    // the fault as detail).
    static CompanyProfile fromCompanyReply(const vrax::JSONValue &reply);

    friend bool operator==(const CompanyProfile &, const CompanyProfile &) = default;
};

} // namespace velko
