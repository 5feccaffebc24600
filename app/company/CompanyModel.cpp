#include "app/company/CompanyModel.h"

#include "app/company/CompanyModelReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include <QtCore/QPointer>

#include "sdk/endpoints/UsersAPI.h"

namespace velko {

const QString CompanyModel::checkoutSuccessURL = QStringLiteral("velko://billing/checkout?result=success");
const QString CompanyModel::checkoutCancelURL = QStringLiteral("velko://billing/checkout?result=cancelled");
const QString CompanyModel::pausePath = QStringLiteral("/api/v1/tenants/me/company/pause");
const QString CompanyModel::resumePath = QStringLiteral("/api/v1/tenants/me/company/resume");

CompanyPermissions CompanyPermissions::of(const Identity &identity)
{
    const WorkspaceRole::Kind role = identity.role.kind();
    const bool adminOrOwner = role == WorkspaceRole::Kind::admin || role == WorkspaceRole::Kind::owner;
    CompanyPermissions permissions;
    permissions.canManage = adminOrOwner && identity.allows(QStringLiteral("agents:write"));
    permissions.canManageCompany = adminOrOwner && identity.allows(QStringLiteral("tenants:write"));
    permissions.canImport =
        (adminOrOwner || role == WorkspaceRole::Kind::developer) && identity.allows(QStringLiteral("agents:write"));
    permissions.canPay = role == WorkspaceRole::Kind::owner && identity.allows(QStringLiteral("billing:write"));
    permissions.canReadMembers = identity.allows(QStringLiteral("users:read"));
    return permissions;
}

CompanyModel::CompanyModel(const Identity &identity, vrax::VRAXClient client)
    : m_permissions(CompanyPermissions::of(identity)), m_ownUserId(identity.userId()),
      m_proposals(makeModel<CompanyProposals>(client)), m_launch(makeModel<CompanyLaunch>(client)),
      m_overview(makeModel<CompanyOverviewModel>(client)), m_client(std::move(client))
{
    // The handlers hold the model weakly: nothing happens once it is gone.
    m_proposals->setOnApplied([guard = QPointer<CompanyModel>(this)] {
        if (guard)
            guard->startBlueprintReload(false);
    });
    m_launch->setOnLaunched([guard = QPointer<CompanyModel>(this)] {
        if (guard)
            guard->startBlueprintReload(true);
    });
}

CompanyModel::~CompanyModel() = default;

std::shared_ptr<CompanyModel> CompanyModel::retained()
{
    return std::static_pointer_cast<CompanyModel>(shared_from_this());
}

void CompanyModel::setOnSessionEnded(std::function<void()> handler)
{
    m_onSessionEnded = handler;
    m_proposals->setOnSessionEnded(handler);
    m_launch->setOnSessionEnded(handler);
    m_overview->setOnSessionEnded(handler);
}

void CompanyModel::reportSessionEnded(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && m_onSessionEnded)
        m_onSessionEnded();
}

bool CompanyModel::offers(const QString &capability) const
{
    const std::optional<PlatformCapabilities> known = m_capabilities.carriedValue();
    return known && known->offers(capability);
}

bool CompanyModel::showsOverview() const
{
    if (!offers(QStringLiteral("company_overview")))
        return false;
    const std::optional<CompanyProfile> profile = m_profile.carriedValue();
    return profile
           && (profile->status.is(CompanyStatus::Kind::active) || profile->status.is(CompanyStatus::Kind::paused));
}

void CompanyModel::require(const QString &capability) const
{
    if (!offers(capability))
        throw AppError(AppError::Kind::featureUnavailable, ErrorRecovery::none());
}

vrax::Task<vrax::HTTPResponse> CompanyModel::send(vrax::RequestSpec spec)
{
    auto request = sendRetryingInFlight(m_client, std::move(spec));
    vrax::HTTPResponse reply = co_await std::move(request);
    co_return reply;
}

void CompanyModel::startBlueprintReload(bool refreshFirst)
{
    m_reloads.remove_if([](const vrax::TaskHandle<void> &handle) { return handle.isDone(); });
    m_reloads.push_back(spawnWeak(this, &CompanyModel::runBlueprintReload, refreshFirst));
}

vrax::Task<void> CompanyModel::runBlueprintReload(WeakModel<CompanyModel> weak, bool refreshFirst)
{
    if (refreshFirst) {
        const auto model = weak.lock();
        if (!model)
            co_return;
        auto refreshing = model->refresh();
        co_await std::move(refreshing);
    }
    const auto model = weak.lock();
    if (!model)
        co_return;
    auto loading = model->loadBlueprint();
    co_await std::move(loading);
}

// --- Loading ---------------------------------------------------------------------

vrax::Task<void> CompanyModel::refresh()
{
    const auto self = retained();
    const bool rereadBlueprint = m_blueprintRequested && !m_blueprint.carriedValue();
    const Generation::Ticket ticket = m_generation.advance();
    m_capabilities = m_capabilities.reloading();
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/health");
    std::optional<AppError> failure;
    QByteArray body;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        body = reply.body;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket))
        co_return;
    if (failure) {
        reportSessionEnded(*failure);
        m_capabilities = m_capabilities.failing(*failure);
        notifyChanged();
        co_return;
    }
    // A reply that does not read counts as a platform that offers nothing.
    const PlatformCapabilities names = PlatformCapabilities::fromHealthReply(body).value_or(PlatformCapabilities());
    m_capabilities = LoadState<PlatformCapabilities>::loaded(names);
    notifyChanged();
    if (!names.offers(QStringLiteral("company_profile"))) {
        m_profile = LoadState<CompanyProfile>::idle();
        notifyChanged();
        co_return;
    }
    auto profileLoad = loadProfile(ticket);
    co_await std::move(profileLoad);
    if (rereadBlueprint && names.offers(QStringLiteral("company_blueprint"))) {
        auto blueprintLoad = loadBlueprint();
        co_await std::move(blueprintLoad);
    } else if (names.offers(QStringLiteral("company_proposals"))) {
        auto refreshing = m_proposals->refresh();
        co_await std::move(refreshing);
    }
}

vrax::Task<void> CompanyModel::loadProfile(Generation::Ticket ticket)
{
    const auto self = retained();
    const quint64 load = ++m_profileLoads;
    const LoadState<CompanyProfile> before = m_profile;
    m_profile = before.reloading();
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/company");
    std::optional<AppError> failure;
    std::optional<CompanyProfile> profile;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        profile = companyReplyOf(reply).profile;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket)) {
        if (m_profileLoads == load && m_profile.isLoading()) {
            m_profile = before;
            notifyChanged();
        }
        co_return;
    }
    if (failure) {
        reportSessionEnded(*failure);
        m_profile = m_profile.failing(*failure);
    } else {
        m_profile = LoadState<CompanyProfile>::loaded(*profile);
    }
    notifyChanged();
}

vrax::Task<void> CompanyModel::loadBlueprint()
{
    const auto self = retained();
    m_blueprintRequested = true;
    if (!offersBlueprint()) {
        m_blueprint = LoadState<CompanyBlueprint>::idle();
        notifyChanged();
        co_return;
    }
    const Generation::Ticket ticket = m_generation.current();
    const quint64 load = ++m_blueprintLoads;
    const LoadState<CompanyBlueprint> before = m_blueprint;
    m_blueprint = before.reloading();
    notifyChanged();

    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/blueprint");
    std::optional<AppError> failure;
    std::optional<CompanyBlueprint> blueprint;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        blueprint = CompanyBlueprint::parse(reply.body);
        if (!blueprint)
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("Blueprint is not a JSON object"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket)) {
        if (m_blueprintLoads == load && m_blueprint.isLoading()) {
            m_blueprint = before;
            notifyChanged();
        }
        co_return;
    }
    if (failure) {
        reportSessionEnded(*failure);
        m_blueprint = m_blueprint.failing(*failure);
        notifyChanged();
        co_return;
    }
    m_blueprint = LoadState<CompanyBlueprint>::loaded(*blueprint);
    notifyChanged();
    if (offersProposals()) {
        auto refreshing = m_proposals->refresh();
        co_await std::move(refreshing);
    }
    if (blueprint->profile) {
        m_profile = LoadState<CompanyProfile>::loaded(*blueprint->profile);
        notifyChanged();
    }
}

// --- Change log, versions ----------------------------------------------------------

vrax::Task<void> CompanyModel::loadChanges()
{
    const auto self = retained();
    m_changes = m_changes.reloading();
    notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/company/changes");
    spec.query = {{QStringLiteral("limit"), QStringLiteral("100")}};
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        m_changes = LoadState<CompanyChange::Log>::loaded(CompanyChange::Log::parse(reply.body));
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        reportSessionEnded(error);
        m_changes = m_changes.failing(error);
    }
    notifyChanged();
}

vrax::Task<void> CompanyModel::loadMemberNames()
{
    const auto self = retained();
    if (!m_permissions.canReadMembers || m_memberNamesRead)
        co_return;
    m_memberNamesRead = true;
    try {
        const vrax::UsersAPI api{m_client};
        auto request = api.listUsers();
        const vrax::ListUsersResponse reply = co_await std::move(request);
        const QList<vrax::TenantUser> users =
            reply.items ? *reply.items : reply.users.value_or(QList<vrax::TenantUser>());
        QHash<QString, QString> names;
        for (const vrax::TenantUser &user : users) {
            if (user.id && user.name)
                names.insert(*user.id, *user.name);
        }
        setIfChanged(m_memberNames, names);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        m_memberNamesRead = false;
        qCInfo(Log::settings()).noquote() << "Company member names unavailable:" << AppError::kindName(error.kind);
    }
}

vrax::Task<void> CompanyModel::loadVersions()
{
    const auto self = retained();
    if (!offersVersions()) {
        m_versions = LoadState<CompanyVersion::Log>::idle();
        notifyChanged();
        co_return;
    }
    const Generation::Ticket ticket = m_generation.current();
    const quint64 load = ++m_versionLoads;
    const LoadState<CompanyVersion::Log> before = m_versions;
    m_versions = before.reloading();
    notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/company/versions");
    std::optional<AppError> failure;
    std::optional<CompanyVersion::Log> log;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        log = CompanyVersion::Log::parse(reply.body);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket)) {
        if (m_versionLoads == load && m_versions.isLoading()) {
            m_versions = before;
            notifyChanged();
        }
        co_return;
    }
    if (failure) {
        reportSessionEnded(*failure);
        m_versions = m_versions.failing(*failure);
    } else {
        m_versions = LoadState<CompanyVersion::Log>::loaded(*log);
    }
    notifyChanged();
}

// --- Templates and fit ---------------------------------------------------------------

vrax::Task<void> CompanyModel::loadTemplates()
{
    const auto self = retained();
    if (!offersTemplates()) {
        m_templates = LoadState<CompanyTemplate::Listing>::idle();
        notifyChanged();
        co_return;
    }
    m_templates = m_templates.reloading();
    notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/company-templates");
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        m_templates = LoadState<CompanyTemplate::Listing>::loaded(CompanyTemplate::Listing::parse(reply.body));
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        reportSessionEnded(error);
        m_templates = m_templates.failing(error);
    }
    notifyChanged();
}

vrax::Task<CompanyTemplate> CompanyModel::readTemplate(QString templateId)
{
    const auto self = retained();
    std::optional<AppError> failure;
    std::optional<CompanyTemplate> read;
    try {
        require(QStringLiteral("company_templates"));
        vrax::RequestSpec spec;
        spec.path = QStringLiteral("/api/v1/company-templates/") + vrax::VRAXClient::pathSegment(templateId);
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        read = CompanyTemplate::parseFull(reply.body);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        reportSessionEnded(*failure);
        throw *failure;
    }
    co_return std::move(*read);
}

vrax::Task<void> CompanyModel::loadFit()
{
    const auto self = retained();
    if (!offers(QStringLiteral("company_fit"))) {
        m_fit = LoadState<CompanyFit>::idle();
        notifyChanged();
        co_return;
    }
    const Generation::Ticket ticket = m_generation.current();
    const quint64 load = ++m_fitLoads;
    const LoadState<CompanyFit> before = m_fit;
    m_fit = before.reloading();
    notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/fit");
    std::optional<AppError> failure;
    std::optional<CompanyFit> fit;
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        fit = CompanyFit::parse(reply.body);
        if (!fit)
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("A fit reply is not a fit"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (!m_generation.isCurrent(ticket)) {
        if (m_fitLoads == load && m_fit.isLoading()) {
            m_fit = before;
            notifyChanged();
        }
        co_return;
    }
    if (failure) {
        reportSessionEnded(*failure);
        m_fit = m_fit.failing(*failure);
    } else {
        m_fit = LoadState<CompanyFit>::loaded(*fit);
    }
    notifyChanged();
}

// --- Pause preview ----------------------------------------------------------------------

vrax::Task<void> CompanyModel::loadPausePreview()
{
    const auto self = retained();
    if (!offers(QStringLiteral("company_pause_preview"))) {
        m_pausePreview = LoadState<CompanyPauseScope>::idle();
        notifyChanged();
        co_return;
    }
    m_pausePreview = m_pausePreview.reloading();
    notifyChanged();
    vrax::RequestSpec spec;
    spec.path = QStringLiteral("/api/v1/tenants/me/company/pause-scope");
    try {
        auto request = send(spec);
        const vrax::HTTPResponse reply = co_await std::move(request);
        const std::optional<CompanyPauseScope> scope = pausePreviewOf(reply);
        m_pausePreview = scope ? LoadState<CompanyPauseScope>::loaded(*scope) : LoadState<CompanyPauseScope>::idle();
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        reportSessionEnded(error);
        m_pausePreview = m_pausePreview.failing(error);
    }
    notifyChanged();
}

// --- Launch review ------------------------------------------------------------------------

vrax::Task<CompanyLaunchReview> CompanyModel::prepareLaunchReview()
{
    const auto self = retained();
    auto blueprintLoad = loadBlueprint();
    co_await std::move(blueprintLoad);
    auto refreshing = m_launch->refresh();
    co_await std::move(refreshing);
    if (const AppError *error = m_blueprint.error())
        throw *error;
    if (const AppError *error = m_launch->readiness().error())
        throw *error;
    const std::optional<CompanyBlueprint> blueprint = m_blueprint.carriedValue();
    const std::optional<CompanyReadiness> readiness = m_launch->readiness().carriedValue();
    if (!blueprint || !readiness)
        throw AppError(AppError::Kind::featureUnavailable, ErrorRecovery::none());
    if (!readiness->isReady || !readiness->status.is(CompanyStatus::Kind::draft)
        || readiness->version != blueprint->version)
        throw AppError(AppError::Kind::conflict, ErrorRecovery::retry(), std::nullopt, std::nullopt, std::nullopt,
                       QStringLiteral("VERSION_CONFLICT"));
    if (!blueprint->budget || !blueprint->budget->limitUSD
        || (!blueprint->outwardActions && !blueprint->externalActionPolicy))
        throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                       QStringLiteral("Launch preview lacks budget or outward-action policy"));
    co_return CompanyLaunchReview{QUuid::createUuid(), *blueprint, *readiness};
}

} // namespace velko
