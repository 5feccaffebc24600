#include "app/company/CompanyManifest.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/text/DateText.h"
#include "app/platform/Log.h"

#include "sdk/core/async/WorkerPool.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace velko {

using vrax::JSONObject;

namespace {

const char manifestContext[] = "velko::CompanyManifest";

qint64 manifestObjectCount(const std::optional<JSONObject> &root, const char *key)
{
    return jsonObjectList(root, key).size();
}

// The bytes of a regular file of at most the import limit; none for anything else.
std::optional<QByteArray> manifestFileBytes(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > CompanyManifest::maxImportBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since it was looked at: read one byte past the limit to tell.
    QByteArray bytes = file.read(CompanyManifest::maxImportBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > CompanyManifest::maxImportBytes)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<CompanyManifest> CompanyManifest::parse(const QByteArray &bytes)
{
    const std::optional<JSONObject> root = companyJSONDocument(bytes);
    if (!root)
        return std::nullopt;
    CompanyManifest manifest;
    manifest.schemaVersion = jsonText(root, "schema_version").value_or(QString());
    manifest.exportedAt = parseISO8601Date(jsonText(root, "exported_at"));
    const std::optional<JSONObject> company = jsonObject(root, "company");
    if (const std::optional<QString> name = jsonText(company, "name"))
        manifest.company =
            Company{*name, jsonText(company, "business_type"), CompanyStatus::fromRaw(jsonText(company, "status")),
                    jsonInteger(company, "version").value_or(0), jsonText(company, "plan")};
    manifest.chiefOfStaffAgentId = jsonText(root, "chief_of_staff_agent_id");
    manifest.counts = Counts{manifestObjectCount(root, "agents"),
                             manifestObjectCount(root, "departments"),
                             manifestObjectCount(root, "schedules"),
                             manifestObjectCount(root, "mission_schedules"),
                             manifestObjectCount(root, "knowledge_sources"),
                             manifestObjectCount(root, "integrations")};
    const std::optional<JSONObject> budget = jsonObject(root, "budget");
    manifest.budgetLimitUSD = jsonReal(budget, "limit_usd");
    manifest.budgetPeriod = jsonText(budget, "period");
    for (const JSONObject &entry : jsonObjectList(root, "excluded"))
        if (const std::optional<QString> code = jsonText(entry, "code"))
            manifest.excluded.append(
                {*code, jsonAnyText(entry, "what").value_or(QString()), jsonAnyText(entry, "why").value_or(QString())});
    return manifest;
}

std::optional<QString> CompanyManifest::refusal(const std::optional<CompanyManifest> &manifest)
{
    if (!manifest)
        //: An import file refused before it is sent.
        return QCoreApplication::translate(
            manifestContext,
            "This file can't be imported: it's in an unknown format, it's too large (at most 50 agents, 20 "
            "departments, 50 schedules), or there's nothing in it this company can take.",
            "company.import.refused");
    if (manifest->schemaVersion == u"1")
        return std::nullopt;
    //: An import file of another format version; %1 is that version ("?" when the file names none).
    return QCoreApplication::translate(manifestContext,
                                       "This file is in a format this platform doesn't read (version %1).",
                                       "company.import.wrong_format")
        .arg(manifest->schemaVersion.isEmpty() ? QStringLiteral("?") : manifest->schemaVersion);
}

std::optional<QString> CompanyManifest::excludedText(const QString &code)
{
    //: What a company file leaves out.
    if (code == u"SECRETS")
        return QCoreApplication::translate(manifestContext,
                                           "Connector settings, MCP server keys and access, model API keys",
                                           "company.export.excluded.secrets");
    if (code == u"ENDPOINTS")
        return QCoreApplication::translate(manifestContext, "Model endpoint addresses and key references",
                                           "company.export.excluded.endpoints");
    if (code == u"METADATA")
        return QCoreApplication::translate(manifestContext, "Each record's free-form metadata",
                                           "company.export.excluded.metadata");
    if (code == u"RUN_HISTORY")
        return QCoreApplication::translate(manifestContext, "Runs, events, missions, results and costs",
                                           "company.export.excluded.run_history");
    if (code == u"MEMORY")
        return QCoreApplication::translate(manifestContext, "Agent memory and knowledge base content",
                                           "company.export.excluded.memory");
    if (code == u"PEOPLE")
        return QCoreApplication::translate(manifestContext, "Members, invitations and API keys",
                                           "company.export.excluded.people");
    return std::nullopt;
}

QString CompanyManifest::fileName(const std::optional<QString> &companyName)
{
    QString name = companyName.value_or(QString());
    for (QChar &c : name)
        if (c == u'/' || c == u':' || c == u'\\' || c.category() == QChar::Other_Control || c == QChar(0x2028)
            || c == QChar(0x2029))
            c = u' ';
    qsizetype start = 0;
    qsizetype end = name.size();
    const auto trimmable = [](QChar c) { return c.isSpace() || c == u'.'; };
    while (start < end && trimmable(name.at(start)))
        ++start;
    while (end > start && trimmable(name.at(end - 1)))
        --end;
    name = name.mid(start, end - start);
    if (name.isEmpty())
        name = QStringLiteral("Company");
    return name + QStringLiteral(".json");
}

vrax::Task<CompanyImportFile> CompanyManifest::readImportFile(vrax::WorkerPool &pool, QString path)
{
    auto job = [path]() {
        CompanyImportFile file;
        if (std::optional<QByteArray> bytes = manifestFileBytes(path)) {
            file.bytes = std::move(*bytes);
            file.manifest = parse(file.bytes);
        }
        return file;
    };
    CompanyImportFile file = co_await pool.run(job);
    file.refusal = refusal(file.manifest); // worded on the main thread, in the person's language
    if (file.refusal)
        qCInfo(Log::settings()) << "Company file refused before import;" << file.bytes.size() << "bytes read";
    co_return file;
}

} // namespace velko
