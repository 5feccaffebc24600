#pragma once

// The summary of a company file (the JSON document the platform writes on
// export and reads on import): what the file holds and leaves out, the check
// that refuses a file before it is sent, and the name proposed when one is
// saved. The client never builds or edits the file itself.
//
//   const CompanyImportFile file = co_await CompanyManifest::readImportFile(pool, path);
//   if (file.refusal) show(*file.refusal); else co_await company->importCompany(file.bytes);
//
// Plain values and pure functions; readImportFile reads on a worker thread.

#include "app/company/CompanyStatus.h"

#include "sdk/core/async/Task.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace vrax {
class WorkerPool;
}

namespace velko {

struct CompanyImportFile;

struct CompanyManifest
{
    struct Company
    {
        QString name; // never empty
        std::optional<QString> businessType;
        CompanyStatus status;
        qint64 version = 0;
        std::optional<QString> plan;
        friend bool operator==(const Company &, const Company &) = default;
    };
    struct Counts
    {
        qint64 agents = 0;
        qint64 departments = 0;
        qint64 schedules = 0;
        qint64 missionSchedules = 0;
        qint64 knowledgeSources = 0;
        qint64 integrations = 0;
        friend bool operator==(const Counts &, const Counts &) = default;
    };
    // A category the file leaves out.
    struct Excluded
    {
        QString code; // never empty
        QString what;
        QString why;
        friend bool operator==(const Excluded &, const Excluded &) = default;
    };
    // The largest company file read for import; a real export is far smaller.
    static constexpr qint64 maxImportBytes = 4 * 1024 * 1024;

    QString schemaVersion;
    std::optional<QDateTime> exportedAt;
    std::optional<Company> company;
    std::optional<QString> chiefOfStaffAgentId;
    Counts counts;
    std::optional<double> budgetLimitUSD;
    std::optional<QString> budgetPeriod;
    QList<Excluded> excluded;

    // None only when the bytes are not JSON or not a JSON object.
    static std::optional<CompanyManifest> parse(const QByteArray &bytes);
    // Why the file cannot be imported; none when it may be sent (schema version "1").
    static std::optional<QString> refusal(const std::optional<CompanyManifest> &manifest);
    // The words for a category the platform leaves out of every file; none for an unknown code.
    static std::optional<QString> excludedText(const QString &code);
    // The name the export proposes: "Acme Inc.json", "Company.json".
    static QString fileName(const std::optional<QString> &companyName);
    // Reads a file for import on a worker of `pool`: only a regular file of
    // at most maxImportBytes is read; any other (a folder, a device, a pipe,
    // a larger file, one that cannot be read) is refused like a file that is
    // no company file.
    static vrax::Task<CompanyImportFile> readImportFile(vrax::WorkerPool &pool, QString path);

    friend bool operator==(const CompanyManifest &, const CompanyManifest &) = default;
};

// A file chosen for import, read and checked.
struct CompanyImportFile
{
    QByteArray bytes;
    std::optional<CompanyManifest> manifest;
    std::optional<QString> refusal; // none: the file may be sent
};

} // namespace velko
