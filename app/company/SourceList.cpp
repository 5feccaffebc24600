#include "app/company/SourceList.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QTextBoundaryFinder>

namespace velko {

using vrax::JSONObject;

namespace {

// The positions at which the text's user-perceived characters begin.
QList<qsizetype> sourceLabelBoundaries(const QString &text)
{
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    while (position < text.size()) {
        starts.append(position);
        position = finder.toNextBoundary();
        if (position < 0)
            break;
    }
    return starts;
}

std::optional<QUrl> parsedSourceLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

} // namespace

QList<QUrl> SourceList::acceptLinks(const QStringList &texts, QSet<QString> &seen)
{
    QList<QUrl> links;
    for (const QString &text : texts) {
        const QString trimmed = trimmedOfSpacesAndTabs(text);
        if (seen.contains(trimmed))
            continue;
        const std::optional<QUrl> url = parsedSourceLink(trimmed);
        if (!url || !url->scheme().startsWith(QStringLiteral("http")))
            continue;
        seen.insert(trimmed);
        links.append(*url);
    }
    return links;
}

SourceList SourceList::parseRunSources(const QByteArray &body)
{
    const std::optional<JSONObject> root = companyJSONDocument(body);
    QStringList citedTexts, readTexts, foundTexts, citedNotOpenedTexts;
    for (const JSONObject &item : jsonObjectList(root, "sources")) {
        const std::optional<QString> url = jsonAnyText(item, "url");
        if (!url)
            continue;
        const bool cited = jsonBoolean(item, "cited") == true;
        const bool found = jsonAnyText(item, "kind") == u"found";
        if (cited)
            citedTexts.append(*url);
        else if (found)
            foundTexts.append(*url);
        else
            readTexts.append(*url);
        if (cited && found)
            citedNotOpenedTexts.append(*url);
    }
    SourceList list;
    QSet<QString> seen;
    list.unsourced = acceptLinks(jsonTextList(root, "unsourced_links"), seen);
    list.cited = acceptLinks(citedTexts, seen);
    list.readNotCited = acceptLinks(readTexts, seen);
    list.foundNotOpened = acceptLinks(foundTexts, seen);
    for (const QString &text : citedNotOpenedTexts)
        if (const std::optional<QUrl> url = parsedSourceLink(text))
            list.citedNotOpened.insert(*url);
    return list;
}

SourceList SourceList::fromObjectiveSources(const JSONObject &sources)
{
    SourceList list;
    QSet<QString> seen;
    list.unsourced = acceptLinks(jsonTextList(sources, "unsourced_links"), seen);
    list.cited = acceptLinks(jsonTextList(sources, "cited"), seen);
    list.readNotCited = acceptLinks(jsonTextList(sources, "read"), seen);
    return list;
}

vrax::Task<SourceList> SourceList::loadObjectiveSources(vrax::VRAXClient client, QString missionId, QString objectiveId)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path =
        QStringLiteral("/api/v1/missions/") + vrax::VRAXClient::pathSegment(missionId) + QStringLiteral("/objectives");
    const vrax::HTTPResponse reply = co_await sendRetryingInFlight(client, spec);
    for (const JSONObject &item : jsonObjectList(companyJSONDocument(reply.body), "items")) {
        if (jsonAnyText(item, "objective_id") != objectiveId)
            continue;
        co_return fromObjectiveSources(jsonObject(item, "sources").value_or(JSONObject()));
    }
    throw AppError(AppError::Kind::notFound, ErrorRecovery::none(), QStringLiteral("Objective not in its mission"),
                   std::nullopt, 404);
}

QString SourceList::linkLabel(const QUrl &link)
{
    const QString host = link.host(QUrl::FullyDecoded);
    const QString start = host.isEmpty() ? link.toString() : host;
    QString path = link.path(QUrl::FullyDecoded);
    const QList<qsizetype> characters = sourceLabelBoundaries(path);
    if (characters.size() < 2)
        return start;
    if (characters.size() > 32)
        path = path.left(characters[30]) + QChar(0x2026);
    return start + path;
}

} // namespace velko
