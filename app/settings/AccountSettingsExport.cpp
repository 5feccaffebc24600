// The account's data export: the summary, then the archive streamed into an
// owner-only file.

#include "app/settings/AccountSettings.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/APIError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/HTTPTransport.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/schema/types/AccountExport.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <memory>

namespace velko {

namespace {

// The most of a failed archive reply read for its problem document.
constexpr qsizetype exportProblemBodyLimit = 65536;
constexpr QFileDevice::Permissions exportOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions exportOwnerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

AppError exportDiskError(const QString &detail)
{
    return AppError(AppError::Kind::unknown, ErrorRecovery::retry(), detail);
}

// An archive file that is removed unless the export hands it on.
class ExportArchiveFile
{
public:
    explicit ExportArchiveFile(QString path) : m_file(std::move(path)) {}
    ~ExportArchiveFile()
    {
        if (!m_kept) {
            m_file.close();
            m_file.remove();
        }
    }
    ExportArchiveFile(const ExportArchiveFile &) = delete;
    ExportArchiveFile &operator=(const ExportArchiveFile &) = delete;

    void open()
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly, exportOwnerOnlyFile))
            throw exportDiskError(m_file.errorString());
    }
    void append(const QByteArray &bytes)
    {
        if (m_file.write(bytes) != bytes.size())
            throw exportDiskError(m_file.errorString());
        m_size += bytes.size();
    }
    void finish()
    {
        if (!m_file.flush())
            throw exportDiskError(m_file.errorString());
        m_file.close();
    }
    void keep() { m_kept = true; }
    qint64 size() const { return m_size; }
    QString path() const { return m_file.fileName(); }

private:
    QFile m_file;
    qint64 m_size = 0;
    bool m_kept = false;
};

QString prepareExportFolder(const QString &folder)
{
    if (folder.isEmpty())
        throw exportDiskError(QStringLiteral("There is no folder to write the export in."));
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, exportOwnerOnlyFolder))
        throw exportDiskError(QStringLiteral("Cannot prepare the export folder."));
    return folder + QStringLiteral("/export-") + vrax::newUUIDString() + QStringLiteral(".zip");
}

} // namespace

QString AccountSettings::exportFileName(const std::optional<QByteArray> &contentDisposition, const QDate &utcToday)
{
    const QString fallback =
        QStringLiteral("velko-export-") + utcToday.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
    if (!contentDisposition)
        return fallback;
    const QString header = QString::fromUtf8(*contentDisposition);
    const QString marker = QStringLiteral("filename=\"");
    const qsizetype start = header.indexOf(marker);
    if (start < 0)
        return fallback;
    const qsizetype from = start + marker.size();
    const qsizetype end = header.indexOf(QLatin1Char('"'), from);
    if (end < 0)
        return fallback;
    // The name comes from the platform and goes to a save dialog: one plain
    // name, never a path, a hidden file or a control character.
    QString name;
    for (const QChar c : header.mid(from, end - from)) {
        if (c == QLatin1Char('/'))
            name.append(QLatin1Char('-'));
        else if (c == QLatin1Char('\\') || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        else
            name.append(c);
    }
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    return name.isEmpty() ? fallback : name;
}

vrax::Task<std::optional<AccountExportFile>> AccountSettings::exportAccount()
{
    return runExport(std::static_pointer_cast<AccountSettings>(shared_from_this()));
}

vrax::Task<std::optional<AccountExportFile>> AccountSettings::runExport(std::shared_ptr<AccountSettings> self)
{
    if (self->m_export.isWorking())
        co_return std::nullopt;
    self->setIfChanged(self->m_export, ActionState::working());
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    std::optional<AppError> failure;
    std::optional<AccountExportFile> result;
    try {
        vrax::RequestSpec summarySpec;
        summarySpec.path = QStringLiteral("/api/v1/me/export");
        summarySpec.query.append({QStringLiteral("format"), QStringLiteral("json")});
        auto awaitedSummary = sendDecoding<vrax::AccountExport>(self->m_client, summarySpec);
        const vrax::AccountExport summary = co_await std::move(awaitedSummary);

        vrax::RequestSpec archiveSpec;
        archiveSpec.path = QStringLiteral("/api/v1/me/export");
        archiveSpec.query.append({QStringLiteral("format"), QStringLiteral("zip")});
        const vrax::URLRequest request = vrax::makeURLRequest(self->m_client.configuration(), archiveSpec, std::nullopt,
                                                              QStringLiteral("application/zip"));
        std::unique_ptr<vrax::HTTPStreamReply> reply;
        try {
            auto awaitedOpen = self->m_client.session()->open(request);
            reply = co_await std::move(awaitedOpen);
        } catch (const vrax::CancellationError &) {
            throw;
        } catch (const AppError &) {
            throw;
        } catch (const vrax::VRAXError &) {
            throw;
        } catch (const std::exception &error) {
            throw vrax::VRAXError::connection(QString::fromUtf8(error.what()), std::current_exception());
        }
        const int status = reply->status();
        if (status < 200 || status > 299) {
            QByteArray body;
            try {
                while (body.size() < exportProblemBodyLimit) {
                    auto awaitedChunk = reply->nextChunk();
                    const std::optional<QByteArray> piece = co_await std::move(awaitedChunk);
                    if (!piece)
                        break;
                    body += *piece;
                }
            } catch (const vrax::CancellationError &) {
                throw;
            } catch (const std::exception &) {
                // the status is what counts
            }
            const vrax::HeaderMap headers = vrax::headerMap(reply->headers());
            throw vrax::VRAXError::api(vrax::APIError(status, vrax::parseErrorBody(body), headers));
        }
        ExportArchiveFile file(prepareExportFolder(self->m_exportFolder));
        file.open();
        for (;;) {
            std::optional<QByteArray> piece;
            try {
                auto awaitedChunk = reply->nextChunk();
                piece = co_await std::move(awaitedChunk);
            } catch (const vrax::CancellationError &) {
                throw;
            } catch (const std::exception &error) {
                throw vrax::VRAXError::connection(QString::fromUtf8(error.what()), std::current_exception());
            }
            if (!piece)
                break;
            file.append(*piece);
        }
        file.finish();
        if (file.size() == 0)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("empty export archive"), std::nullopt, status);
        AccountExportFile exported;
        exported.conversations = summary.counts.chats;
        exported.projects = summary.counts.projects;
        exported.memories = summary.counts.memories;
        exported.isComplete = summary.complete;
        exported.omissions = summary.omitted;
        exported.archivePath = file.path();
        exported.archiveBytes = file.size();
        exported.suggestedName = exportFileName(vrax::headerField(reply->headers(), "content-disposition"),
                                                QDateTime::currentDateTimeUtc().date());
        file.keep();
        result = std::move(exported);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (result) {
        self->setIfChanged(self->m_export, ActionState::done());
        co_return result;
    }
    if (failure->kind == AppError::Kind::cancelled || token.isCancelled()) {
        self->setIfChanged(self->m_export, ActionState::idle());
        co_return std::nullopt;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->setIfChanged(self->m_export, ActionState::failed(*failure));
    co_return std::nullopt;
}

} // namespace velko
