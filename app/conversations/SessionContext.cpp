#include "app/conversations/SessionContext.h"

#include "app/conversations/KeyedText.h"
#include "app/foundation/text/DateText.h"
#include "sdk/core/JSONValue.h"

#include <QtCore/QHashFunctions>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <cmath>

namespace velko {

namespace {

// A JSON number rounded down, when it lies within signed 64 bits.
std::optional<qint64> wholeNumber(const vrax::JSONObject &object, const QString &key)
{
    const vrax::JSONValue *value = object.find(key);
    if (!value || value->kind() != vrax::JSONValue::Kind::Number)
        return std::nullopt;
    return value->intValue(vrax::IntRounding::down);
}

constexpr const char *translationContext = "SessionContext";

const KeyedText usedLabel{
    QT_TRANSLATE_NOOP3("SessionContext", "context.used", "Chat header; the argument is the tokens in use, e.g. 46K"),
    "Context %1"};
const KeyedText fullLabel{
    QT_TRANSLATE_NOOP3("SessionContext", "context.full",
                       "Chat header; tokens in use, the window size, the server's whole percent, e.g. "
                       "Context 46K of 200K · 23%"),
    "Context %1 of %2 \u00B7 %3%"};
const KeyedText fullShortLabel{
    QT_TRANSLATE_NOOP3("SessionContext", "context.full_short",
                       "Chat header when the full line doesn't fit; tokens in use, the window size, the "
                       "server's whole percent, e.g. 46K of 200K · 23%"),
    "%1 of %2 \u00B7 %3%"};
const KeyedText unknownLabel{QT_TRANSLATE_NOOP3("SessionContext", "context.unknown",
                                                "Chat header: the agent doesn't report how full its context is"),
                             "Context unknown"};

} // namespace

std::optional<SessionContext> SessionContext::fromJSON(const std::optional<vrax::JSONValue> &json)
{
    if (!json || json->kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = json->asObject();
    SessionContext context;
    context.windowTokens = wholeNumber(object, QStringLiteral("window_tokens"));
    context.usedTokens = wholeNumber(object, QStringLiteral("used_tokens"));
    context.percent = wholeNumber(object, QStringLiteral("percent"));
    if (const vrax::JSONValue *updated = object.find(QStringLiteral("updated_at")))
        context.updatedAt = parseISO8601Date(updated->stringValue());
    return context;
}

bool SessionContext::supersedes(const std::optional<SessionContext> &current) const
{
    if (!current)
        return true;
    if (updatedAt) {
        if (!current->updatedAt)
            return true;
        return *updatedAt >= *current->updatedAt;
    }
    return !current->updatedAt;
}

SessionContext::Reading SessionContext::reading() const
{
    if (!usedTokens || *usedTokens < 1)
        return Unknown{};
    if (!windowTokens || !percent)
        return Used{*usedTokens};
    return Full{*usedTokens, *windowTokens, *percent};
}

QString SessionContext::compactTokenCount(qint64 count, const QLocale &locale)
{
    qint64 rounded = count;
    if (count >= 1'000'000)
        rounded = count / 100'000 * 100'000;
    else if (count >= 1'000)
        rounded = count / 1'000 * 1'000;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.name().toUtf8().constData());
    const icu::UnicodeString formatted = icu::number::NumberFormatter::withLocale(icuLocale)
                                             .notation(icu::number::Notation::compactShort())
                                             .formatInt(rounded, status)
                                             .toString(status);
    if (U_FAILURE(status))
        return locale.toString(rounded);
    return QString(reinterpret_cast<const QChar *>(formatted.getBuffer()), formatted.length());
}

QString SessionContext::headerLabel(const Reading &reading, bool compact, const QLocale &locale)
{
    if (const auto *used = std::get_if<Used>(&reading))
        return usedLabel.text(translationContext).arg(compactTokenCount(used->usedTokens, locale));
    if (const auto *full = std::get_if<Full>(&reading))
        return (compact ? fullShortLabel : fullLabel)
            .text(translationContext)
            .arg(compactTokenCount(full->usedTokens, locale), compactTokenCount(full->windowTokens, locale),
                 locale.toString(full->percent));
    return unknownLabel.text(translationContext);
}

size_t qHash(const SessionContext &context, size_t seed)
{
    const auto number = [](const std::optional<qint64> &value) { return value.value_or(0); };
    return qHashMulti(seed, context.windowTokens.has_value(), number(context.windowTokens),
                      context.usedTokens.has_value(), number(context.usedTokens), context.percent.has_value(),
                      number(context.percent), context.updatedAt.has_value(),
                      context.updatedAt ? context.updatedAt->toMSecsSinceEpoch() : 0);
}

} // namespace velko
