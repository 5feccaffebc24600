#include "app/company/CompanyVersion.h"

#include "app/company/CompanyChange.h"
#include "app/conversations/KeyedText.h"

namespace velko {
namespace {

constexpr const char *companyLogTextContext = "CompanyLogText";

} // namespace

CompanyActorName CompanyActorName::of(const std::optional<QString> &actor, const std::optional<QString> &ownUserId,
                                      const QHash<QString, QString> &memberNames)
{
    if (!actor || actor->isEmpty())
        return {};
    if (ownUserId && *ownUserId == *actor)
        return {Kind::signedInPerson, {}};
    const auto it = memberNames.constFind(*actor);
    if (it != memberNames.constEnd()) {
        const QString trimmed = it.value().trimmed();
        if (!trimmed.isEmpty())
            return {Kind::name, trimmed};
    }
    return {};
}

std::optional<CompanyVersion> CompanyVersion::fromJSON(const vrax::JSONObject &object)
{
    const auto change = CompanyChange::fromJSON(object);
    if (!change)
        return std::nullopt;
    CompanyVersion version;
    version.version = change->version;
    version.at = change->at;
    version.actor = change->actor;
    version.source = change->source;
    version.summary = change->summary;
    version.fields = change->fields;
    if (const vrax::JSONValue *snapshot = object.find(QStringLiteral("has_snapshot")))
        version.hasSnapshot = snapshot->boolValue().value_or(false);
    return version;
}

CompanyVersion::Log CompanyVersion::Log::parse(const QByteArray &body)
{
    const detail::CompanyLogReply reply = detail::readCompanyLogReply(body);
    Log log;
    for (const vrax::JSONObject &item : reply.items) {
        if (auto version = CompanyVersion::fromJSON(item))
            log.versions.append(std::move(*version));
    }
    log.total = reply.total.value_or(log.versions.size());
    log.truncated = reply.truncated;
    return log;
}

namespace CompanyLogText {

std::optional<QString> whoAndWhen(const CompanyActorName &actor, const std::optional<QDateTime> &at,
                                  const Calendar &calendar)
{
    const std::optional<QString> time =
        at ? std::optional<QString>(abbreviatedDateAndTime(*at, calendar)) : std::nullopt;
    switch (actor.kind) {
    case CompanyActorName::Kind::unknown:
        return time;
    case CompanyActorName::Kind::signedInPerson:
        if (!time)
            return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.actor.you_alone",
                                                "Who made a company change: the signed-in person"),
                             "You"}
                .text(companyLogTextContext);
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.version_by_you",
                                            "Who made a company change, and when: the signed-in person"),
                         "You \u00B7 %1"}
            .text(companyLogTextContext)
            .arg(*time);
    case CompanyActorName::Kind::name:
        if (!time)
            return actor.name;
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.version_by",
                                            "Who made a company change (a member's name), and when"),
                         "%1 \u00B7 %2"}
            .text(companyLogTextContext)
            .arg(actor.name, *time);
    }
    return std::nullopt;
}

std::optional<QString> showingPart(qint64 shown, qint64 total, bool capped)
{
    if (total <= shown)
        return std::nullopt;
    const QLocale locale;
    if (capped)
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.log.showing_capped",
                                            "How much of a company log is shown; the platform counted only part"),
                         "%1 of at least %2"}
            .text(companyLogTextContext)
            .arg(locale.toString(shown), locale.toString(total));
    return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.log.showing",
                                        "How much of a company log is shown, and how many older entries are not"),
                     "%1 of %2 \u2014 %3 older not shown"}
        .text(companyLogTextContext)
        .arg(locale.toString(shown), locale.toString(total), locale.toString(total - shown));
}

std::optional<QString> versionLogFooter(qint64 versions, qint64 total, bool truncated)
{
    if (truncated)
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.truncated",
                                            "Footer of a company version list the platform counted only in part"),
                         "Showing the latest \u2014 at least %1 in all"}
            .text(companyLogTextContext)
            .arg(QLocale().toString(total));
    return showingPart(versions, total, false);
}

std::optional<QString> sourceWording(const std::optional<QString> &source)
{
    if (!source)
        return std::nullopt;
    if (*source == QLatin1String("api"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.source.api", "What made a company version"),
                         "Edited"}
            .text(companyLogTextContext);
    if (*source == QLatin1String("proposal"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.source.proposal", "What made a company version"),
                         "Proposal"}
            .text(companyLogTextContext);
    if (*source == QLatin1String("template"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.source.template", "What made a company version"),
                         "Template"}
            .text(companyLogTextContext);
    if (*source == QLatin1String("pause"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.source.pause",
                                            "What made a company version: a pause or a resume"),
                         "Pause"}
            .text(companyLogTextContext);
    if (*source == QLatin1String("launch"))
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.source.launch", "What made a company version"),
                         "Launch"}
            .text(companyLogTextContext);
    return std::nullopt;
}

QString restoreConfirmTitle(qint64 version)
{
    return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.restore_confirm_title",
                                        "Asks to confirm rolling the company back to a version"),
                     "Roll back to version %1?"}
        .text(companyLogTextContext)
        .arg(QLocale().toString(version));
}

QString restoreRefusal(const AppError &error, qint64 version)
{
    if (error.status == 422)
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.refused_same",
                                            "A roll back refused: the company already is at that version"),
                         "The company already matches version %1 \u2014 there's nothing to roll back."}
            .text(companyLogTextContext)
            .arg(QLocale().toString(version));
    if (error.status == 404)
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyLogText", "company.versions.refused_no_snapshot",
                                            "A roll back refused: the version kept no snapshot"),
                         "This version has no snapshot, so it can't be rolled back to."}
            .text(companyLogTextContext);
    return error.message();
}

} // namespace CompanyLogText

} // namespace velko
