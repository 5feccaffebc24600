#pragma once

// The company's version log, and the wording around the change and version
// logs: who made an entry and when, how much of a log is shown, what made a
// version, and the texts of a roll back.

#include "app/foundation/service/AppError.h"
#include "app/foundation/text/DateText.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

// Who made a log entry, as the log sheets name them.
struct CompanyActorName
{
    enum class Kind { signedInPerson, name, unknown };
    Kind kind = Kind::unknown;
    QString name; // for `name`

    // The signed-in person when the actor is them; else the member's name,
    // trimmed, when it is not blank; else unknown.
    static CompanyActorName of(const std::optional<QString> &actor, const std::optional<QString> &ownUserId,
                               const QHash<QString, QString> &memberNames);

    friend bool operator==(const CompanyActorName &, const CompanyActorName &) = default;
};

struct CompanyVersion
{
    qint64 version = 0;
    std::optional<QDateTime> at;
    std::optional<QString> actor;
    std::optional<QString> source;
    QString summary;
    QStringList fields;
    bool hasSnapshot = false; // only a version with a snapshot can be rolled back to

    struct Log
    {
        QList<CompanyVersion> versions;
        qint64 total = 0;
        bool truncated = false;

        // Read exactly as the change log is (CompanyChange::Log::parse).
        static Log parse(const QByteArray &body);

        // Defined after CompanyVersion: clang refuses to default it while CompanyVersion is incomplete.
        friend bool operator==(const Log &, const Log &);
    };

    static std::optional<CompanyVersion> fromJSON(const vrax::JSONObject &object);

    friend bool operator==(const CompanyVersion &, const CompanyVersion &) = default;
};

inline bool operator==(const CompanyVersion::Log &, const CompanyVersion::Log &) = default;

namespace CompanyLogText {

// "You · Mar 4, 2026 at 5:06 AM", "Ada · …", the time alone, "You", the
// name alone; none for an unknown actor without a time.
std::optional<QString> whoAndWhen(const CompanyActorName &actor, const std::optional<QDateTime> &at,
                                  const Calendar &calendar);
// "100 of 250 — 150 older not shown", "100 of at least 250"; none when
// everything is shown.
std::optional<QString> showingPart(qint64 shown, qint64 total, bool capped);
// The version list's footer.
std::optional<QString> versionLogFooter(qint64 versions, qint64 total, bool truncated);
// "Edited", "Proposal", "Template", "Pause", "Launch"; none for another source.
std::optional<QString> sourceWording(const std::optional<QString> &source);
QString restoreConfirmTitle(qint64 version);
// Why a roll back was refused: by status 422 and 404, else the error's message.
QString restoreRefusal(const AppError &error, qint64 version);

} // namespace CompanyLogText

} // namespace velko
