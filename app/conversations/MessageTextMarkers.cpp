#include "app/conversations/MessageTextMarkers.h"

#include "app/conversations/LocalizedTextSearch.h"
#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QTextBoundaryFinder>

namespace velko::MessageTextMarkers {

const QString voiceCallPrefix = QStringLiteral(
    "(Voice call: answer briefly, 1\u20133 sentences, no lists or markup. If the answer is longer, give the gist "
    "and offer to expand.)");
const QString attachedFilesHeader =
    QStringLiteral("[Attached files \u2014 use the read_file tool with the file_id to read each file]:");
const QString voiceMessageHeader = QStringLiteral(
    "[Voice message \u2014 the text above is its transcript; the audio is for the user to replay and needs no "
    "tool]:");

namespace {

template <class Predicate>
QString trimmedWhere(const QString &text, Predicate drop)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && drop(text.at(start)))
        ++start;
    while (end > start && drop(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString trimmedOfSpaceAndNewlines(const QString &text)
{
    return trimmedWhere(text, [](QChar c) { return c.isSpace(); });
}

// Lines split at line feeds, empty ones dropped. A line feed right after a
// carriage return belongs to that pair, which is one character and no line feed.
QList<QString> nonEmptyLines(const QString &text)
{
    QList<QString> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atEnd = i == text.size();
        if (!atEnd && (text.at(i) != u'\n' || (i > 0 && text.at(i - 1) == u'\r')))
            continue;
        if (i > start)
            lines.append(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

bool isIdentifierCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || u == u'-')
        return true;
    // Full-width digits and letters a-f / A-F.
    return (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF41 && u <= 0xFF46) || (u >= 0xFF21 && u <= 0xFF26);
}

// Under a header of its own making, an item line must name a file identifier.
bool carriesFileIdentifier(const QString &line)
{
    static const QString marker = QStringLiteral("(file_id:");
    const qsizetype at = line.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    const QString rest = trimmedOfHorizontalSpace(line.mid(at + marker.size()));
    if (rest.size() < 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i)
        if (!isIdentifierCharacter(rest.at(i)))
            return false;
    // The 36th character ends there: a combining mark after it makes it
    // another character, which is no digit.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, rest);
    graphemes.setPosition(36);
    return graphemes.isAtBoundary();
}

} // namespace

QString strippingVoiceCallPrefix(const QString &text)
{
    const QString trimmed = trimmedOfSpaceAndNewlines(text);
    if (trimmed.startsWith(voiceCallPrefix))
        return trimmedOfSpaceAndNewlines(trimmed.mid(voiceCallPrefix.size()));
    const QString cut =
        trimmedWhere(trimmed, [](QChar c) { return isHorizontalSpace(c) || c == u'\u2026' || c == u'.'; });
    if (voiceCallPrefix.startsWith(cut) && graphemeCount(cut) >= 12)
        return QString();
    return text;
}

bool isVoiceCall(const QString &text)
{
    return strippingVoiceCallPrefix(text) != text || trimmedOfSpaceAndNewlines(text).startsWith(voiceCallPrefix);
}

std::optional<QList<QString>> parseFileBlock(const QString &candidate)
{
    const QList<QString> lines = nonEmptyLines(candidate);
    if (lines.isEmpty())
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].startsWith(QLatin1String("- ")))
            return std::nullopt;

    const QString &header = lines.first();
    if (header == attachedFilesHeader || header == voiceMessageHeader) {
        // accepted
    } else if (lines.size() == 1 && (attachedFilesHeader.startsWith(header) || voiceMessageHeader.startsWith(header))
               && graphemeCount(header) >= 2) {
        return QList<QString>();
    } else if (header.endsWith(QLatin1String("]:"))) {
        if (header.mid(1).contains(u'['))
            return std::nullopt;
        if (lines.size() == 1)
            return std::nullopt;
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (!carriesFileIdentifier(lines[i]))
                return std::nullopt;
    } else {
        return std::nullopt;
    }

    QList<QString> names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString name = lines[i].mid(2);
        const qsizetype cut = name.indexOf(QLatin1String("(file_id"));
        if (cut >= 0)
            name.truncate(cut);
        name = trimmedOfHorizontalSpace(name);
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

AttachedFiles splitAttachedFiles(const QString &text)
{
    qsizetype searchEnd = text.size();
    while (searchEnd > 0) {
        const qsizetype open = text.lastIndexOf(u'[', searchEnd - 1);
        if (open < 0)
            break;
        searchEnd = open;
        const bool atLineStart = open == 0 || (text.at(open - 1) == u'\n' && (open < 2 || text.at(open - 2) != u'\r'));
        if (!atLineStart)
            continue;
        if (auto names = parseFileBlock(text.mid(open)))
            return {trimmedOfSpaceAndNewlines(text.left(open)), *names};
    }
    return {text, {}};
}

} // namespace velko::MessageTextMarkers
