#include "app/company/ObjectiveReview.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/text/DateText.h"

namespace velko {

std::optional<ObjectiveReview> ObjectiveReview::parse(const vrax::JSONObject &object)
{
    const std::optional<QString> objectiveId = jsonAnyText(object, "objective_id");
    if (!objectiveId)
        return std::nullopt;
    ObjectiveReview review;
    review.objectiveId = *objectiveId;
    review.missionId = jsonAnyText(object, "mission_id");
    review.title = jsonAnyText(object, "title").value_or(QString());
    review.summary = jsonText(object, "summary");
    review.revisions = jsonInteger(object, "revisions").value_or(0);
    review.waitingSince = parseISO8601Date(jsonAnyText(object, "waiting_since"));
    review.unsourcedLinks = jsonInteger(object, "unsourced_links").value_or(0);
    return review;
}

QList<ObjectiveReview> ObjectiveReview::parseInboxReviews(const QByteArray &body)
{
    QList<ObjectiveReview> reviews;
    for (const vrax::JSONObject &object : jsonObjectList(companyJSONDocument(body), "reviews"))
        if (std::optional<ObjectiveReview> review = parse(object))
            reviews.append(std::move(*review));
    return reviews;
}

QString ObjectiveReview::wireText(Decision decision)
{
    switch (decision) {
    case Decision::accept:
        return QStringLiteral("accept");
    case Decision::revise:
        return QStringLiteral("revise");
    case Decision::reject:
        return QStringLiteral("reject");
    }
    return {};
}

std::optional<ObjectiveReview::Decision> ObjectiveReview::decisionFromWire(const QString &text)
{
    for (Decision decision : {Decision::accept, Decision::revise, Decision::reject})
        if (wireText(decision) == text)
            return decision;
    return std::nullopt;
}

} // namespace velko
