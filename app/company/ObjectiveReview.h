#pragma once

// A mission objective's result that waits for a person's review, read from
// the inbox reply, and the decision the person sends about it.
//
//   const QList<ObjectiveReview> reviews = ObjectiveReview::parseInboxReviews(reply.body);
//   body["decision"] = ObjectiveReview::wireText(ObjectiveReview::Decision::revise);
//
// Plain values and pure functions; any thread.

#include "sdk/core/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct ObjectiveReview
{
    enum class Decision { accept, revise, reject };

    QString objectiveId;
    std::optional<QString> missionId;
    QString title;
    std::optional<QString> summary; // never empty
    qint64 revisions = 0;
    std::optional<QDateTime> waitingSince;
    qint64 unsourcedLinks = 0;

    // None without a text "objective_id" (the empty text counts).
    static std::optional<ObjectiveReview> parse(const vrax::JSONObject &object);
    // The readable reviews of "reviews", in reply order; never fails.
    static QList<ObjectiveReview> parseInboxReviews(const QByteArray &body);

    static QString wireText(Decision decision);
    static std::optional<Decision> decisionFromWire(const QString &text);

    friend bool operator==(const ObjectiveReview &, const ObjectiveReview &) = default;
};

} // namespace velko
