#pragma once

// How full the agent's context window is in one conversation, as the platform
// reports it on the conversation record and in a run's context events.

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>

#include <cstddef>
#include <optional>
#include <variant>

namespace vrax {
class JSONValue;
}

namespace velko {

struct SessionContext
{
    std::optional<qint64> windowTokens;
    std::optional<qint64> usedTokens;
    std::optional<qint64> percent;
    std::optional<QDateTime> updatedAt;

    // The three readings the conversation header words.
    struct Unknown
    {
        friend bool operator==(const Unknown &, const Unknown &) = default;
    };
    struct Used
    {
        qint64 usedTokens = 0;
        friend bool operator==(const Used &, const Used &) = default;
    };
    struct Full
    {
        qint64 usedTokens = 0;
        qint64 windowTokens = 0;
        qint64 percent = 0;
        friend bool operator==(const Full &, const Full &) = default;
    };
    using Reading = std::variant<Unknown, Used, Full>;

    // A JSON object gives a context (its unusable members absent); anything
    // else, or nothing, gives none. Never fails.
    static std::optional<SessionContext> fromJSON(const std::optional<vrax::JSONValue> &json);

    // Whether this context should replace `current`: a dated context replaces
    // an undated one or one of the same time or earlier; an undated one
    // replaces only an undated one.
    bool supersedes(const std::optional<SessionContext> &current) const;

    Reading reading() const;

    // "46K", "1.2M": rounded down first, so 46,789 never shows as 47K.
    static QString compactTokenCount(qint64 count, const QLocale &locale);
    // The header label; the meter shows the full form when it fits, else the
    // short one, and speaks the full one.
    static QString headerLabel(const Reading &reading, bool compact, const QLocale &locale);

    friend bool operator==(const SessionContext &, const SessionContext &) = default;
};

size_t qHash(const SessionContext &context, size_t seed = 0);

} // namespace velko
