#pragma once

// The strict text forms used throughout the library and the application.
// Qt's own parsers are lenient (a bare date passes as an ISO timestamp, UUIDs
// come out in lower case); these accept and produce exactly one form each.

#include <QtCore/QByteArrayView>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUuid>

#include <optional>

namespace vrax {

// --- ISO 8601 timestamps ---------------------------------------------------
// Accepted: "2026-12-16T21:48:15Z", "2026-12-16T21:48:15.123Z",
// "2026-12-16T23:48:15+02:00", "2026-12-16T16:48:15.5-05:00": a full date, an
// upper-case "T", a full time with an optional fraction of 1 to 9 digits
// (kept to the millisecond, truncated), and a zone "Z" or "±hh:mm".
// Rejected: bare dates, times without a zone, a space or lower-case
// separator, out-of-range fields (February 30th, 24:00, leap seconds).
// The result keeps the text's offset from UTC.
std::optional<QDateTime> parseTimestamp(QStringView text);

enum class TimestampFraction { None, Milliseconds };
// The instant in UTC, e.g. "2026-12-16T21:48:15.123Z" (or without the
// fraction). An invalid date gives an empty string.
QString formatTimestamp(const QDateTime &instant, TimestampFraction fraction = TimestampFraction::Milliseconds);

// --- UUIDs -----------------------------------------------------------------
// A new random UUID as upper-case canonical text:
// "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString newUUIDString();
// Upper-case canonical text of a UUID.
QString uuidString(const QUuid &uuid);
// Reads canonical 8-4-4-4-12 hexadecimal text (either letter case; no braces,
// no "urn:uuid:" prefix, no surrounding space). The nil UUID is accepted.
std::optional<QUuid> parseUUID(QStringView text);
// Whether the text is exactly the upper-case canonical form.
bool isCanonicalUUIDString(QStringView text);

// --- Dates stored as seconds since 2001-01-01T00:00:00Z --------------------
double secondsSinceReferenceDate(const QDateTime &instant);
// Absent for a non-finite number or one beyond the years 1 to 9999.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

// --- SHA-256 ---------------------------------------------------------------
// The digest of the bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(QByteArrayView bytes);
// Whether the text is exactly 64 lower-case hexadecimal digits.
bool isSHA256Hex(QStringView text);

} // namespace vrax
