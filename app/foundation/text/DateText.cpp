#include "app/foundation/text/DateText.h"

#include "app/foundation/text/TextTrimming.h"

#include "sdk/core/Formats.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QTextBoundaryFinder>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <memory>

namespace velko {

std::optional<QDateTime> parseISO8601Date(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // The platform writes offsets without a colon ("+0200"); the strict
    // reader takes "+02:00".
    const QString &t = *text;
    const qsizetype n = t.size();
    if (n > 5 && (t[n - 5] == u'+' || t[n - 5] == u'-') && t[n - 4].isDigit() && t[n - 3].isDigit()
        && t[n - 2].isDigit() && t[n - 1].isDigit() && t.indexOf(u'T') >= 0 && t.indexOf(u'T') < n - 5) {
        QString withColon = t;
        withColon.insert(n - 2, u':');
        return vrax::parseTimestamp(withColon);
    }
    return vrax::parseTimestamp(t);
}

QString formatISO8601Date(const QDateTime &date)
{
    return vrax::formatTimestamp(date, vrax::TimestampFraction::Milliseconds);
}

namespace {

QDate dayOf(const QDateTime &moment, const Calendar &calendar)
{
    return moment.toTimeZone(calendar.timeZone).date();
}

QTime timeOf(const QDateTime &moment, const Calendar &calendar)
{
    return moment.toTimeZone(calendar.timeZone).time();
}

QString shortTime(const QDateTime &moment, const Calendar &calendar)
{
    return calendar.locale.toString(timeOf(moment, calendar), QLocale::ShortFormat);
}

// A date format cut into its fields (runs of one ASCII letter: "MMMM",
// "yyyy") and the literal text between them (separators, quoted text, and
// letters of other scripts such as "年").
struct FormatToken
{
    QString text;
    bool field;
};

QList<FormatToken> tokenized(const QString &format)
{
    QList<FormatToken> tokens;
    const auto appendLiteral = [&](QStringView text) {
        if (!tokens.isEmpty() && !tokens.back().field)
            tokens.back().text += text;
        else
            tokens.append({text.toString(), false});
    };
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format[end] == u'\'' && end + 1 < format.size() && format[end + 1] == u'\'') {
                    end += 2;
                    continue;
                }
                if (format[end] == u'\'')
                    break;
                ++end;
            }
            end = qMin(end + 1, format.size());
            appendLiteral(QStringView(format).mid(i, end - i));
            i = end;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            qsizetype end = i + 1;
            while (end < format.size() && format[end] == c)
                ++end;
            tokens.append({format.mid(i, end - i), true});
            i = end;
        } else {
            appendLiteral(QStringView(format).mid(i, 1));
            ++i;
        }
    }
    return tokens;
}

QString joined(const QList<FormatToken> &tokens)
{
    QString out;
    for (const FormatToken &t : tokens)
        out += t.text;
    return out.trimmed();
}

qsizetype fieldIndex(const QList<FormatToken> &tokens, QChar letter)
{
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i].field && tokens[i].text.front() == letter && (letter != u'd' || tokens[i].text.size() >= 3))
            return i;
    }
    return -1;
}

// Removes field `i` with the literal text that belongs to it: the text after
// it when it leads, else the text before it (and, when it is the last field,
// the text after it too: "yyyy 'г'.").
void removeField(QList<FormatToken> &tokens, qsizetype i, bool keepOrdinalDot)
{
    const bool hasBefore = i > 0 && !tokens[i - 1].field;
    const bool hasAfter = i + 1 < tokens.size() && !tokens[i + 1].field;
    if (i == 0 || (i == 1 && hasBefore && i + 1 < tokens.size())) {
        // Leading: drop it with what follows it.
        tokens.remove(i, hasAfter ? 2 : 1);
        return;
    }
    const bool last = i + 1 >= tokens.size() || (hasAfter && i + 2 >= tokens.size());
    if (last && hasAfter)
        tokens.remove(i + 1);
    tokens.remove(i);
    if (hasBefore) {
        QString &before = tokens[i - 1].text;
        if (keepOrdinalDot && before.startsWith(u'.'))
            before = QStringLiteral(".");
        else
            tokens.remove(i - 1);
    }
}

// The locale's long date format without its weekday, with abbreviated month
// names: "MMM d, yyyy" in English, "d. MMM yyyy" in German.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QList<FormatToken> tokens = tokenized(locale.dateFormat(QLocale::LongFormat));
    if (const qsizetype weekday = fieldIndex(tokens, u'd'); weekday >= 0) {
        if (weekday == 0) {
            removeField(tokens, weekday, true);
        } else {
            // Only separators tie a trailing weekday on ("日dddd" keeps "日").
            tokens.remove(weekday);
            if (weekday - 1 < tokens.size() && !tokens[weekday - 1].field) {
                QString &before = tokens[weekday - 1].text;
                while (!before.isEmpty() && (before.back() == u' ' || before.back() == u','))
                    before.chop(1);
            }
        }
    }
    for (FormatToken &t : tokens) {
        if (t.field && t.text == QLatin1String("MMMM"))
            t.text = QStringLiteral("MMM");
    }
    return joined(tokens);
}

// The abbreviated date format without its year (and what ties it on).
QString dayMonthFormat(const QLocale &locale)
{
    QList<FormatToken> tokens = tokenized(abbreviatedDateFormat(locale));
    if (const qsizetype year = fieldIndex(tokens, u'y'); year >= 0)
        removeField(tokens, year, true);
    return joined(tokens);
}

// The locale's pattern that joins a date and a time ("{1}, {0}" in English,
// "{1} {0}" in Japanese, "{1}، {0}" in Arabic), from ICU's data; read once per
// locale and thread.
QString dateTimePattern(const QLocale &locale)
{
    thread_local QHash<QString, QString> patterns;
    const QString name = locale.name();
    if (const auto it = patterns.constFind(name); it != patterns.cend())
        return *it;
    QString pattern = QStringLiteral("{1}, {0}");
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(name.toLatin1().constData()), status));
    if (U_SUCCESS(status) && generator) {
        const icu::UnicodeString &found = generator->getDateTimeFormat();
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(found.getBuffer()), found.length());
        if (text.contains(QLatin1String("{0}")) && text.contains(QLatin1String("{1}")))
            pattern = text;
    }
    patterns.insert(name, pattern);
    return pattern;
}

// A date and a time joined as the locale joins them. Text in single quotes
// is literal ("''" is a quote).
QString dateAndTime(const QString &date, const QString &time, const QLocale &locale)
{
    const QString pattern = dateTimePattern(locale);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                out += u'\'';
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (!quoted && c == u'{' && i + 2 < pattern.size() && pattern[i + 2] == u'}'
                   && (pattern[i + 1] == u'0' || pattern[i + 1] == u'1')) {
            out += pattern[i + 1] == u'1' ? date : time;
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The locale's short numeric date with unpadded day and month and a two-digit
// year: "3/4/25", "04.03.25" -> "4.3.25".
QString numericDate(const QDate &day, const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    format.replace(QLatin1String("yyyy"), QLatin1String("yy"));
    format.replace(QLatin1String("dd"), QLatin1String("d"));
    format.replace(QLatin1String("MM"), QLatin1String("M"));
    return locale.toString(day, format);
}

QString capitalised(QString text, const QLocale &locale)
{
    if (!text.isEmpty())
        text = locale.toUpper(text.left(1)) + text.mid(1);
    return text;
}

} // namespace

QString listDateText(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    const QDate day = dayOf(date, calendar);
    const QDate today = dayOf(now, calendar);
    if (day == today)
        return shortTime(date, calendar);
    if (day == today.addDays(-1)) {
        //: Relative date in the conversation list
        return QCoreApplication::translate("DateText", "Yesterday");
    }
    const qint64 days = day.daysTo(today);
    if (days >= 7)
        return numericDate(day, calendar.locale);
    return capitalised(calendar.locale.dayName(day.dayOfWeek(), QLocale::LongFormat), calendar.locale);
}

QString momentText(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    const QDate day = dayOf(date, calendar);
    const QDate today = dayOf(now, calendar);
    if (day == today) {
        //: Moment within a sentence, same day
        return QCoreApplication::translate("DateText", "today at %1").arg(shortTime(date, calendar));
    }
    if (day == today.addDays(-1)) {
        //: Moment within a sentence, previous day
        return QCoreApplication::translate("DateText", "yesterday at %1").arg(shortTime(date, calendar));
    }
    return abbreviatedDateAndTime(date, calendar);
}

QString messageHeaderTime(const QDateTime &date, const QDateTime &now, const Calendar &calendar)
{
    const QDate day = dayOf(date, calendar);
    const QDate today = dayOf(now, calendar);
    if (day == today)
        return shortTime(date, calendar);
    if (day == today.addDays(-1)) {
        //: Message header time, previous day
        return QCoreApplication::translate("DateText", "Yesterday at %1").arg(shortTime(date, calendar));
    }
    if (day.year() == today.year())
        return dateAndTime(calendar.locale.toString(day, dayMonthFormat(calendar.locale)), shortTime(date, calendar),
                           calendar.locale);
    return abbreviatedDateAndTime(date, calendar);
}

namespace {

QStringView trimmedSpacesAndTabs(QStringView line)
{
    qsizetype start = 0, end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t'))
        ++start;
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t'))
        --end;
    return line.mid(start, end - start);
}

// The text cut into what the person sees as characters.
QList<QStringView> graphemes(QStringView text)
{
    QList<QStringView> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        out.append(text.mid(previous, next - previous));
        previous = next;
    }
    return out;
}

qsizetype graphemeCount(QStringView text)
{
    return graphemes(text).size();
}

bool isSpace(QStringView grapheme)
{
    return !grapheme.isEmpty() && grapheme.front().isSpace();
}

bool isTrailingJunk(QStringView grapheme)
{
    if (isSpace(grapheme))
        return true;
    if (grapheme.size() != 1)
        return false;
    switch (grapheme.front().unicode()) {
    case u',':
    case u'.':
    case u';':
    case u':':
    case u'!':
    case u'?':
    case u'-':
    case 0x2013:
    case 0x2014:
    case 0x2026:
    case u'(':
        return true;
    default:
        return false;
    }
}

QStringView firstSentence(QStringView line)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, line);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? line.left(end).trimmed() : line.trimmed();
}

QString lastWordWithoutPunctuation(QStringView sentence)
{
    qsizetype end = sentence.size();
    while (end > 0 && sentence[end - 1].isSpace())
        --end;
    qsizetype start = end;
    while (start > 0 && !sentence[start - 1].isSpace())
        --start;
    while (start < end && sentence[start].isPunct())
        ++start;
    while (end > start && sentence[end - 1].isPunct())
        --end;
    return sentence.mid(start, end - start).toString();
}

} // namespace

std::optional<QString> firstNonEmptyLine(const QString &text)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype end = start;
        while (end < n && !isLineBreak(text[end]))
            ++end;
        const QStringView line = trimmedSpacesAndTabs(QStringView(text).mid(start, end - start));
        if (!line.isEmpty())
            return line.toString();
        if (end >= n)
            break;
        start = end + 1; // "\r\n" leaves an empty line between, which is skipped
    }
    return std::nullopt;
}

std::optional<QString> shortTitle(const QString &text)
{
    constexpr qsizetype limit = 60;
    const auto line = firstNonEmptyLine(text);
    if (!line)
        return std::nullopt;
    const qsizetype lineLength = graphemeCount(*line);
    if (lineLength <= limit)
        return *line;

    QStringView candidate = *line;
    const QStringView sentence = firstSentence(*line);
    const qsizetype sentenceLength = graphemeCount(sentence);
    if (sentenceLength > 19 && sentenceLength < lineLength && graphemeCount(lastWordWithoutPunctuation(sentence)) > 2)
        candidate = sentence;
    if (graphemeCount(candidate) <= limit)
        return candidate.toString();

    QList<QStringView> head = graphemes(candidate).first(limit);
    for (qsizetype i = head.size() - 1; i >= 0; --i) {
        if (isSpace(head[i])) {
            head.resize(i);
            break;
        }
    }
    while (!head.isEmpty() && isTrailingJunk(head.back()))
        head.removeLast();
    QString title;
    for (QStringView g : head)
        title += g;
    return title + QChar(0x2026);
}

QString abbreviatedDateAndTime(const QDateTime &date, const Calendar &calendar)
{
    const QDateTime local = date.toTimeZone(calendar.timeZone);
    return dateAndTime(calendar.locale.toString(local.date(), abbreviatedDateFormat(calendar.locale)),
                       calendar.locale.toString(local.time(), QLocale::ShortFormat), calendar.locale);
}

} // namespace velko
