#pragma once

// Reviewing a skill version of the platform's registry before an agent's
// configuration installs it: which permissions it asks for (required ones
// first), and whether this version can be installed on an agent at all.
//
//   AgentSkillInstallReview review = co_await AgentSkillInstallReview::fetch(client, skill);  // throws AppError
//   if (review.allowsInstall(turnedOn)) ...
//
// A version that cannot be installed still reads: the review carries the
// reason, so the person sees its permissions and why.

#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

// A skill version as the registry search lists it.
struct AgentCatalogSkill
{
    QString scope;
    QString name;
    QString version;
    QString summary;                                // empty when the registry gives none
    QString runtimeScope = QStringLiteral("local"); // where it runs
    bool isFeatured = false;

    // "@" + scope + "/" + name: one entry per skill, whatever the version.
    QString identifier() const;
    // /api/v1/registry/spec/{scope}/{name}/{version}, each one path segment.
    QString specPath() const;

    friend bool operator==(const AgentCatalogSkill &, const AgentCatalogSkill &) = default;
};

size_t qHash(const AgentCatalogSkill &skill, size_t seed = 0);

struct AgentSkillPermission
{
    QString capability;
    std::optional<QString> scope;
    std::optional<QString> reason;
    bool isRequired = false;

    // The capability, U+001F and the scope (empty when absent): the person's
    // choices are sets of these.
    QString identifier() const;
    bool isGrantable() const { return isGrantableCapability(capability); }

    // The capabilities that can be granted to a skill; "platform_control" never is.
    static const QStringList &grantableCapabilities();
    static bool isGrantableCapability(const QString &capability);

    friend bool operator==(const AgentSkillPermission &, const AgentSkillPermission &) = default;
};

struct AgentSkillInstallReview
{
    AgentCatalogSkill item;
    vrax::JSONObject manifest;
    QList<AgentSkillPermission> permissions; // required first, then by identifier
    std::optional<QString> unavailableReason;

    static const QStringList &supportedSchemaVersions();

    // Reads the version's spec. Throws AppError: a reply of another skill or
    // version, or of the wrong shape, is an unexpected response.
    static vrax::Task<AgentSkillInstallReview> fetch(vrax::VRAXClient client, AgentCatalogSkill item);
    // The same, from a reply already read. Throws AppError.
    static AgentSkillInstallReview fromReply(const AgentCatalogSkill &item, const vrax::JSONValue &reply);

    // "@scope/name@version".
    QString identifier() const;
    bool isInstallable() const;
    // Installable, every chosen identifier a grantable listed permission, and
    // every required permission chosen.
    bool allowsInstall(const QSet<QString> &granted) const;

    friend bool operator==(const AgentSkillInstallReview &, const AgentSkillInstallReview &) = default;
};

} // namespace velko
