#pragma once

// The lenient field readers of the company replies (blueprint, overview,
// proposals, fit, the company file, readiness, templates). These replies are
// read by hand so that a missing key or a value of another type falls back to
// a default instead of failing the whole reply:
//
//   const auto root = companyJSONDocument(reply.body); // none: not a JSON object
//   if (!root)
//       throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), "Blueprint is not a JSON object");
//   const qint64 version = jsonInteger(root, "version").value_or(0);
//
// Every reader takes the object (or none, when the object itself is missing)
// and a key, and answers "absent" for a missing key, a value of another type,
// and a number that does not fit the asked type: a whole number beyond 64 bits
// or a non-finite number is absent, never truncated or wrapped.
// Pure functions; any thread.

#include "sdk/core/JSONValue.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace velko {

using JSONObjectList = QList<vrax::JSONObject>;

// The top-level object of a reply: none when the bytes are not JSON or the
// top level is any other value (an array, a string, a number, null).
std::optional<vrax::JSONObject> companyJSONDocument(const QByteArray &utf8);

// A reply that lists its objects under "items": the top-level object (for
// what it says beside them) and the items in order. Strict, unlike the
// readers below: throws AppError when the bytes are not JSON, the top level
// is not an object, or "items" is not an array of objects only.
struct CompanyItemsReply
{
    vrax::JSONObject root;
    JSONObjectList items;
};
CompanyItemsReply companyItemsReply(const QByteArray &utf8);

// A JSON string of at least one character (not trimmed: spaces count).
std::optional<QString> jsonText(const vrax::JSONObject &object, const QString &key);
// Any JSON string, the empty one included.
std::optional<QString> jsonAnyText(const vrax::JSONObject &object, const QString &key);
// A JSON number as a signed 64-bit whole number, its fraction cut toward zero;
// true and false read as 1 and 0. Absent beyond the 64-bit range.
std::optional<qint64> jsonInteger(const vrax::JSONObject &object, const QString &key);
// A finite JSON number as a double; true and false read as 1 and 0.
std::optional<double> jsonReal(const vrax::JSONObject &object, const QString &key);
// A JSON number only (no Booleans), as a finite double.
std::optional<double> jsonNumber(const vrax::JSONObject &object, const QString &key);
// A JSON number only (no Booleans), its fraction cut toward zero; absent
// beyond the 64-bit range.
std::optional<qint64> jsonWholeNumber(const vrax::JSONObject &object, const QString &key);
// A JSON Boolean; absent for anything else.
std::optional<bool> jsonBoolean(const vrax::JSONObject &object, const QString &key);
// A JSON Boolean, or the number 1 or 0; false for anything else or a missing key.
bool jsonFlag(const vrax::JSONObject &object, const QString &key);
// A member that is a JSON object.
std::optional<vrax::JSONObject> jsonObject(const vrax::JSONObject &object, const QString &key);
// The string elements of an array member, in order, empty ones included;
// the empty list for anything that is not an array.
QStringList jsonTextList(const vrax::JSONObject &object, const QString &key);
// The object elements of an array, in order, the others skipped; the empty
// list for anything that is not an array.
JSONObjectList jsonObjectList(const std::optional<vrax::JSONValue> &value);
JSONObjectList jsonObjectList(const vrax::JSONObject &object, const QString &key);

// The same readers over an object that may be missing: every value read from
// a missing object is absent (or empty, or false).
std::optional<QString> jsonText(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<QString> jsonAnyText(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<qint64> jsonInteger(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<double> jsonReal(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<double> jsonNumber(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<qint64> jsonWholeNumber(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<bool> jsonBoolean(const std::optional<vrax::JSONObject> &object, const QString &key);
bool jsonFlag(const std::optional<vrax::JSONObject> &object, const QString &key);
std::optional<vrax::JSONObject> jsonObject(const std::optional<vrax::JSONObject> &object, const QString &key);
QStringList jsonTextList(const std::optional<vrax::JSONObject> &object, const QString &key);
JSONObjectList jsonObjectList(const std::optional<vrax::JSONObject> &object, const QString &key);

} // namespace velko
