#pragma once

// Small helpers shared by WorkspaceInbox's sources (inside them only).

#include "app/decisions/DecisionItem.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>

#include <optional>

namespace velko {

inline bool inboxListsKind(const DecisionItem &item)
{
    return item.kind.is(DecisionItem::Kind::Case::approval) || item.kind.is(DecisionItem::Kind::Case::input)
           || item.kind.is(DecisionItem::Kind::Case::paused);
}

inline std::optional<QString> inboxString(const std::optional<vrax::JSONObject> &object, const char *key)
{
    if (!object)
        return std::nullopt;
    const auto value = object->value(QString::fromLatin1(key));
    return value ? value->stringValue() : std::nullopt;
}

} // namespace velko
