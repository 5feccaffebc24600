#include "app/conversations/LocalizedTextSearch.h"

#include "app/foundation/text/ICUText.h"

#include <QtCore/QCollator>
#include <QtCore/QTextBoundaryFinder>

#include <unicode/coll.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

#include <memory>

namespace velko {

namespace {

// One collator per thread and locale at primary strength: base letters
// only, so case, accents and full-width forms compare equal.
icu::RuleBasedCollator *searchCollator(const QLocale &locale)
{
    thread_local QString cachedName;
    thread_local std::unique_ptr<icu::RuleBasedCollator> cached;
    const QString name = locale.name();
    if (cached && cachedName == name)
        return cached.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icuLocale(locale), status));
    auto *ruleBased = dynamic_cast<icu::RuleBasedCollator *>(collator.get());
    if (U_FAILURE(status) || !ruleBased)
        return nullptr;
    collator.release();
    ruleBased->setStrength(icu::Collator::PRIMARY);
    cached.reset(ruleBased);
    cachedName = name;
    return ruleBased;
}

} // namespace

std::optional<qsizetype> localizedStandardFind(const QString &text, const QString &query, const QLocale &locale)
{
    if (query.isEmpty() || text.isEmpty())
        return std::nullopt;
    icu::RuleBasedCollator *collator = searchCollator(locale);
    if (!collator) {
        const qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive);
        return at < 0 ? std::nullopt : std::optional<qsizetype>(at);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString pattern = toICU(query);
    const icu::UnicodeString target = toICU(text);
    icu::StringSearch search(pattern, target, collator, nullptr, status);
    if (U_FAILURE(status))
        return std::nullopt;
    const int32_t at = search.first(status);
    if (U_FAILURE(status) || at == USEARCH_DONE)
        return std::nullopt;
    return qsizetype(at);
}

bool localizedStandardContains(const QString &text, const QString &query, const QLocale &locale)
{
    return localizedStandardFind(text, query, locale).has_value();
}

int localizedStandardCompare(const QString &a, const QString &b, const QLocale &locale)
{
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

qsizetype graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

qsizetype graphemesBack(const QString &text, qsizetype position, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    qsizetype at = position;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous < 0)
            return 0;
        at = previous;
    }
    return at;
}

} // namespace velko
