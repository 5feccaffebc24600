// The company model's writes: profile edits, roll back, pause and resume,
// import and template writes that answer with a proposal, fit checks, export
// and checkout.

#include "app/company/CompanyJSONFields.h"
#include "app/company/CompanyManifest.h"
#include "app/company/CompanyModel.h"
#include "app/company/CompanyModelReplies.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/Formats.h"

namespace velko {
namespace {

// A JSON body, or the invalidInput error of an encoder's refusal.
vrax::RequestBody companyWriteBody(const vrax::VRAXClient &client, const vrax::JSONObject &body)
{
    try {
        return client.encode(vrax::JSONValue(body));
    } catch (const std::exception &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), QString::fromUtf8(error.what()));
    }
}

vrax::RequestSpec companyWriteSpec(const QString &path, std::optional<vrax::RequestBody> body, const QString &key)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = path;
    spec.body = std::move(body);
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    return spec;
}

// The pending proposal a write answered with; a reply without one fails
// with `missing` as detail and the reply's status.
CompanyProposal proposalAnswer(const vrax::HTTPResponse &reply, const QString &missing)
{
    std::optional<vrax::JSONObject> object;
    try {
        const vrax::JSONValue json = vrax::parseJSON(reply.body);
        if (json.kind() == vrax::JSONValue::Kind::Object)
            object = json.asObject();
    } catch (...) {
        AppError error = AppError::fromCurrentException();
        error.status = reply.status;
        throw error;
    }
    const std::optional<CompanyProposal> proposal = object ? CompanyProposal::fromJSON(*object) : std::nullopt;
    if (!proposal || !proposal->status.is(CompanyProposal::Status::Kind::pending))
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), missing, std::nullopt, reply.status);
    return *proposal;
}

} // namespace

// --- Profile ---------------------------------------------------------------------

vrax::Task<bool> CompanyModel::saveProfile(CompanyProfileEdit edit, QString idempotencyKey)
{
    const auto self = retained();
    const vrax::JSONObject changed = edit.changes();
    if (!m_permissions.canManageCompany || !edit.isValid() || changed.isEmpty() || m_isSavingProfile)
        co_return false;
    {
        ChangeBatch batch(this);
        setIfChanged(m_isSavingProfile, true);
        setIfChanged(m_profileSaveFailure, std::nullopt);
    }
    std::optional<AppError> failure;
    try {
        vrax::JSONObject body = changed;
        body.insert(QStringLiteral("expected_version"), vrax::JSONValue(edit.original.version));
        vrax::RequestSpec spec = companyWriteSpec(QStringLiteral("/api/v1/tenants/me/company"),
                                                  companyWriteBody(m_client, body), idempotencyKey);
        spec.method = QStringLiteral("PATCH");
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        const CompanyReply read = companyReplyOf(reply);
        if (read.profile.id != edit.original.id)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::none(), std::nullopt, std::nullopt,
                           reply.status);
        m_profile = LoadState<CompanyProfile>::loaded(read.profile);
        notifyChanged();
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        reportSessionEnded(*failure);
        ChangeBatch batch(this);
        setIfChanged(m_profileSaveFailure, failure);
        setIfChanged(m_isSavingProfile, false);
        co_return false;
    }
    auto blueprintLoad = loadBlueprint();
    co_await std::move(blueprintLoad);
    setIfChanged(m_isSavingProfile, false);
    co_return true;
}

// --- Roll back -------------------------------------------------------------------

vrax::Task<CompanyProposal> CompanyModel::restoreVersion(qint64 version)
{
    const auto self = retained();
    if (!m_permissions.canManageCompany)
        throw AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner());
    const vrax::RequestBody body = companyWriteBody(m_client, {{QStringLiteral("version"), vrax::JSONValue(version)}});
    auto writing = writeProposal(QStringLiteral("restore|") + QString::number(version),
                                 QStringLiteral("/api/v1/tenants/me/company/restore"), body,
                                 QStringLiteral("A rollback answered without the proposal it builds"));
    CompanyProposal proposal = co_await std::move(writing);
    co_return proposal;
}

// --- Pause and resume ----------------------------------------------------------------

vrax::Task<void> CompanyModel::pause(std::optional<QString> reason)
{
    vrax::JSONObject body;
    if (reason) {
        const QString trimmed = reason->trimmed();
        if (!trimmed.isEmpty())
            body.insert(QStringLiteral("reason"), trimmed);
    }
    auto changing = changePause(pausePath, body);
    co_await std::move(changing);
}

vrax::Task<void> CompanyModel::changePause(QString path, std::optional<vrax::JSONObject> body)
{
    const auto self = retained();
    if (!m_permissions.canManageCompany) {
        setIfChanged(m_failedAction, AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner()));
        co_return;
    }
    if (m_isChangingPause)
        co_return;
    {
        ChangeBatch batch(this);
        setIfChanged(m_isChangingPause, true);
        setIfChanged(m_failedAction, std::nullopt);
    }
    const vrax::JSONValue *reason = body ? body->find(QStringLiteral("reason")) : nullptr;
    const QString operation =
        path + QLatin1Char('|')
        + (reason && reason->kind() == vrax::JSONValue::Kind::String ? reason->asString() : QString());
    std::optional<AppError> failure;
    std::optional<CompanyReply> read;
    bool keyTaken = false;
    try {
        std::optional<vrax::RequestBody> encoded;
        if (body)
            encoded = companyWriteBody(m_client, *body);
        const vrax::RequestSpec spec = companyWriteSpec(path, encoded, m_writeAttempts.key(operation));
        keyTaken = true;
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        read = companyReplyOf(reply);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    ChangeBatch batch(this);
    if (failure) {
        reportSessionEnded(*failure);
        setIfChanged(m_failedAction, failure);
        if (keyTaken)
            m_writeAttempts.finish(operation, failure);
    } else {
        m_profile = LoadState<CompanyProfile>::loaded(read->profile);
        notifyChanged();
        setIfChanged(m_lastPauseScope, read->pauseScope);
        // Either write's success settles both: a pause or resume key kept
        // from an earlier unanswered attempt would otherwise replay a stale
        // write the next time the person pauses or resumes.
        m_writeAttempts.finish(operation, std::nullopt);
        m_writeAttempts.forgetPrefixed(pausePath + QLatin1Char('|'));
        m_writeAttempts.forgetPrefixed(resumePath + QLatin1Char('|'));
        if (m_blueprint.carriedValue())
            startBlueprintReload(false);
    }
    setIfChanged(m_isChangingPause, false);
}

// --- Export, import, checkout -----------------------------------------------------------

vrax::Task<QByteArray> CompanyModel::exportCompany()
{
    const auto self = retained();
    std::optional<AppError> failure;
    QByteArray file;
    try {
        require(QStringLiteral("company_export"));
        vrax::RequestSpec spec;
        spec.path = QStringLiteral("/api/v1/tenants/me/company/export");
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        file = reply.body;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        reportSessionEnded(*failure);
        throw *failure;
    }
    co_return file;
}

vrax::Task<CompanyProposal> CompanyModel::importCompany(QByteArray file)
{
    const auto self = retained();
    require(QStringLiteral("company_import"));
    const std::optional<CompanyManifest> manifest = CompanyManifest::parse(file);
    if (!manifest || manifest->schemaVersion != QLatin1String("1"))
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                       QStringLiteral("Not a company manifest this app can send"));
    auto writing = sendProposalWrite(QStringLiteral("import"), QStringLiteral("/api/v1/tenants/me/company/import"),
                                     vrax::RequestBody::json(file));
    CompanyProposal proposal = co_await std::move(writing);
    co_return proposal;
}

vrax::Task<QUrl> CompanyModel::startCheckout(QString planId)
{
    const auto self = retained();
    if (!m_permissions.canPay)
        throw AppError(AppError::Kind::noPermission, ErrorRecovery::contactOwner());
    const vrax::RequestBody body = companyWriteBody(m_client, {{QStringLiteral("plan_id"), planId},
                                                               {QStringLiteral("success_url"), checkoutSuccessURL},
                                                               {QStringLiteral("cancel_url"), checkoutCancelURL}});
    // A new key for every call: every call is a new checkout session.
    const vrax::RequestSpec spec =
        companyWriteSpec(QStringLiteral("/api/v1/billing/checkout-session"), body, vrax::newUUIDString());
    std::optional<AppError> failure;
    QUrl address;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        vrax::JSONValue json;
        try {
            json = vrax::parseJSON(reply.body);
        } catch (...) {
            throw AppError::fromCurrentException();
        }
        const std::optional<QString> url = json.kind() == vrax::JSONValue::Kind::Object
                                               ? jsonText(json.asObject(), QStringLiteral("url"))
                                               : std::nullopt;
        if (url)
            address = QUrl(*url, QUrl::StrictMode);
        // The page opens in the browser: only an https page with a host.
        if (!isSecureWebAddress(address)) {
            qCWarning(Log::settings()) << "Refused a checkout reply without an https address with a host";
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("A checkout without its url"), std::nullopt, reply.status);
        }
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        reportSessionEnded(*failure);
        throw *failure;
    }
    co_return address;
}

// --- Templates and fit -------------------------------------------------------------------

vrax::Task<CompanyFit> CompanyModel::checkTemplateFit(QString templateId, vrax::JSONObject inputs, bool addedToCompany)
{
    const auto self = retained();
    require(QStringLiteral("company_templates"));
    const QString target = addedToCompany ? QStringLiteral("current") : QStringLiteral("new");
    const QString operation = QStringLiteral("fit|") + templateId + QLatin1Char('|') + target;
    std::optional<AppError> failure;
    std::optional<CompanyFit> fit;
    try {
        const vrax::RequestBody body =
            companyWriteBody(m_client, {{QStringLiteral("inputs"), inputs}, {QStringLiteral("target"), target}});
        // The name leaves the inputs out: a retry of the same answers repeats
        // the key, changed answers get a new one.
        const QString key = m_writeAttempts.key(operation, body.asJson()->data);
        const vrax::RequestSpec spec =
            companyWriteSpec(QStringLiteral("/api/v1/company-templates/") + vrax::VRAXClient::pathSegment(templateId)
                                 + QStringLiteral("/fit"),
                             body, key);
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        fit = CompanyFit::parse(reply.body);
        if (!fit)
            throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                           QStringLiteral("A fit reply is not a fit"), std::nullopt, reply.status);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    m_writeAttempts.finish(operation, failure);
    if (failure) {
        reportSessionEnded(*failure);
        throw *failure;
    }
    co_return std::move(*fit);
}

vrax::Task<CompanyProposal> CompanyModel::applyTemplate(QString templateId, vrax::JSONObject inputs)
{
    const auto self = retained();
    require(QStringLiteral("company_templates"));
    const vrax::RequestBody body =
        companyWriteBody(m_client, {{QStringLiteral("template_id"), templateId}, {QStringLiteral("inputs"), inputs}});
    auto writing = sendProposalWrite(QStringLiteral("template|") + templateId,
                                     QStringLiteral("/api/v1/tenants/me/company/apply-template"), body);
    CompanyProposal proposal = co_await std::move(writing);
    co_return proposal;
}

vrax::Task<CompanyProposal> CompanyModel::sendProposalWrite(QString operation, QString path, vrax::RequestBody body)
{
    return writeProposal(operation + QLatin1Char('|') + vrax::newUUIDString(), std::move(path), std::move(body),
                         QStringLiteral("A write answered without the proposal it builds"));
}

vrax::Task<CompanyProposal> CompanyModel::writeProposal(QString attempt, QString path, vrax::RequestBody body,
                                                        QString missingProposal)
{
    const auto self = retained();
    const vrax::RequestSpec spec = companyWriteSpec(path, std::move(body), m_writeAttempts.key(attempt));
    std::optional<AppError> failure;
    std::optional<CompanyProposal> proposal;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        proposal = proposalAnswer(reply, missingProposal);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    m_writeAttempts.finish(attempt, failure);
    if (failure) {
        reportSessionEnded(*failure);
        throw *failure;
    }
    m_proposals->insertPending(*proposal);
    co_return std::move(*proposal);
}

} // namespace velko
