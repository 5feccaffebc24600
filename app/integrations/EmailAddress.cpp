#include "app/integrations/EmailAddress.h"

#include <QtCore/QStringView>

namespace velko {

namespace {

bool isTrimmedEmailSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

bool isPlausibleEmailAddress(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmedEmailSpace(text[begin]))
        ++begin;
    while (end > begin && isTrimmedEmailSpace(text[end - 1]))
        --end;
    const QStringView address = QStringView(text).mid(begin, end - begin);
    // QChar::isSpace is Unicode's White_Space: the space separators, the line
    // and paragraph separators, tab to carriage return and next line.
    for (const QChar c : address)
        if (c.isSpace())
            return false;
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at <= 0 || address.indexOf(QLatin1Char('@'), at + 1) >= 0)
        return false;
    const QStringView domain = address.mid(at + 1);
    return domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.'))
           && !domain.endsWith(QLatin1Char('.'));
}

} // namespace velko
