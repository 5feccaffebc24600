#pragma once

#include "sdk/core/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>

namespace velko {

// The one-line wording of a step that an agent working on the person's
// computer reports ("Click “Send”", "Scroll down"). A known step code with
// its parameters wins over the platform's own sentence ("message"), which
// stands for codes this client does not know or that lack a parameter.
std::optional<QString> bridgeStepText(const vrax::JSONObject &payload);

// The wording of a step code; none for another code or a missing parameter.
std::optional<QString> bridgeStepText(const QString &code, const QHash<QString, QString> &params);

// The wording of a typing step: the text typed, and the field when named.
QString bridgeTypeStepText(const QString &text, const QHash<QString, QString> &params);

// The text parameters of a "params" value: entries holding a non-empty text.
QHash<QString, QString> nonEmptyStringParams(const std::optional<vrax::JSONValue> &params);

} // namespace velko
