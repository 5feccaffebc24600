#pragma once

// The company's change log: one entry per change, with the company version
// it produced, who and what made it, a summary and the fields it touched.

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

struct CompanyChange
{
    qint64 version = 0;
    std::optional<QDateTime> at;
    std::optional<QString> actor;  // the user identifier of who made it
    std::optional<QString> source; // "api", "proposal", "template", "pause", "launch", …
    QString summary;
    QStringList fields;

    struct Log
    {
        QList<CompanyChange> changes;
        qint64 total = 0;
        bool truncated = false;

        // The reply of "/api/v1/tenants/me/company/changes". Throws AppError:
        // bytes that are not JSON as the JSON reader's error, any other shape
        // than an object whose "items" is a list of objects as
        // unexpectedResponse (recovery retry).
        static Log parse(const QByteArray &body);

        // Defined after CompanyChange: clang refuses to default it while CompanyChange is incomplete.
        friend bool operator==(const Log &, const Log &);
    };

    // One entry; none without a whole "version".
    static std::optional<CompanyChange> fromJSON(const vrax::JSONObject &object);

    friend bool operator==(const CompanyChange &, const CompanyChange &) = default;
};

inline bool operator==(const CompanyChange::Log &, const CompanyChange::Log &) = default;

namespace detail {
// The items of a change or version log reply, with its "total" (the number
// of entries read when absent) and "truncated".
struct CompanyLogReply
{
    QList<vrax::JSONObject> items;
    std::optional<qint64> total;
    bool truncated = false;
};
CompanyLogReply readCompanyLogReply(const QByteArray &body);
} // namespace detail

} // namespace velko
