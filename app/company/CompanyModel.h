#pragma once

// The company of one workspace: which company features the platform offers,
// the company's profile and blueprint, and every company operation (profile
// edits, change log and versions with roll back, pause and resume, export,
// import and checkout, templates and plan fit, the launch review). Owned by
// the workspace session for its life; it owns the pending proposals, the
// launch model and the overview model.
//
// Operations run in their caller's task and keep the model alive until they
// end. Reads keep their outcome in LoadState fields (the last value stays
// shown while a read runs and after it fails); writes report through fields
// or by throwing AppError, as each says.
//
//   auto company = makeModel<CompanyModel>(identity, client);
//   company->setOnSessionEnded(endSession);
//   co_await company->refresh();
//   if (company->offersPause()) co_await company->pause(u"Holiday"_s);

#include "app/auth/Identity.h"
#include "app/company/CompanyBlueprint.h"
#include "app/company/CompanyChange.h"
#include "app/company/CompanyFit.h"
#include "app/company/CompanyLaunch.h"
#include "app/company/CompanyOverviewModel.h"
#include "app/company/CompanyPauseScope.h"
#include "app/company/CompanyProfile.h"
#include "app/company/CompanyProfileEdit.h"
#include "app/company/CompanyProposals.h"
#include "app/company/CompanyTemplate.h"
#include "app/company/CompanyVersion.h"
#include "app/company/CompanyWriteAttempts.h"
#include "app/company/PlatformCapabilities.h"
#include "app/foundation/runtime/Generation.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/RequestSpec.h"
#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>

#include <functional>
#include <list>
#include <memory>

namespace velko {

// What the person may do with the company, from their role and the key's scopes.
struct CompanyPermissions
{
    bool canManage = false;        // admin or owner with "agents:write"
    bool canManageCompany = false; // admin or owner with "tenants:write"
    bool canImport = false;        // developer, admin or owner with "agents:write"
    bool canPay = false;           // owner with "billing:write"
    bool canReadMembers = false;   // "users:read", whatever the role

    static CompanyPermissions of(const Identity &identity);

    friend bool operator==(const CompanyPermissions &, const CompanyPermissions &) = default;
};

class CompanyModel : public Model
{
    Q_OBJECT

public:
    // The addresses the checkout page returns to.
    static const QString checkoutSuccessURL;
    static const QString checkoutCancelURL;
    static const QString pausePath;
    static const QString resumePath;

    // Use makeModel<CompanyModel>(identity, client).
    CompanyModel(const Identity &identity, vrax::VRAXClient client);
    ~CompanyModel() override;

    // --- State ---------------------------------------------------------------

    const LoadState<PlatformCapabilities> &capabilities() const { return m_capabilities; }
    const LoadState<CompanyProfile> &profile() const { return m_profile; }
    bool isChangingPause() const { return m_isChangingPause; }
    const LoadState<CompanyBlueprint> &blueprint() const { return m_blueprint; }
    const LoadState<CompanyPauseScope> &pausePreview() const { return m_pausePreview; }
    const std::optional<CompanyPauseScope> &lastPauseScope() const { return m_lastPauseScope; }
    // The person has read what the last pause did (its result sheet closed).
    void clearLastPauseScope() { setIfChanged(m_lastPauseScope, std::optional<CompanyPauseScope>()); }
    const std::optional<AppError> &failedAction() const { return m_failedAction; }
    bool isSavingProfile() const { return m_isSavingProfile; }
    const std::optional<AppError> &profileSaveFailure() const { return m_profileSaveFailure; }
    const LoadState<CompanyChange::Log> &changes() const { return m_changes; }
    const LoadState<CompanyVersion::Log> &versions() const { return m_versions; }
    const QHash<QString, QString> &memberNames() const { return m_memberNames; }
    const LoadState<CompanyTemplate::Listing> &templates() const { return m_templates; }
    const LoadState<CompanyFit> &fit() const { return m_fit; }
    const CompanyPermissions &permissions() const { return m_permissions; }
    bool canManage() const { return m_permissions.canManage; }
    bool canManageCompany() const { return m_permissions.canManageCompany; }
    bool canImport() const { return m_permissions.canImport; }
    bool canPay() const { return m_permissions.canPay; }
    bool canReadMembers() const { return m_permissions.canReadMembers; }
    const std::optional<QString> &ownUserId() const { return m_ownUserId; }
    const std::shared_ptr<CompanyProposals> &proposals() const { return m_proposals; }
    const std::shared_ptr<CompanyLaunch> &launch() const { return m_launch; }
    const std::shared_ptr<CompanyOverviewModel> &overview() const { return m_overview; }
    const CompanyWriteAttempts &writeAttempts() const { return m_writeAttempts; }

    // Also handed to the proposals, launch and overview models.
    void setOnSessionEnded(std::function<void()> handler);

    // --- Capabilities ----------------------------------------------------------

    // Whether the platform offers the named feature, as the last health read
    // (or the one before a read under way or failed) says; false until known.
    bool offers(const QString &capability) const;
    bool offersProfile() const { return offers(QStringLiteral("company_profile")); }
    bool offersBlueprint() const { return offers(QStringLiteral("company_blueprint")); }
    bool offersProposals() const { return offers(QStringLiteral("company_proposals")); }
    bool offersPause() const { return offers(QStringLiteral("company_pause")); }
    bool offersVersions() const { return offers(QStringLiteral("company_versions")); }
    bool offersExport() const { return offers(QStringLiteral("company_export")); }
    bool offersImport() const { return offers(QStringLiteral("company_import")); }
    bool offersTemplates() const { return offers(QStringLiteral("company_templates")); }
    // The overview is offered and the company is active or paused.
    bool showsOverview() const;

    // --- Loading ---------------------------------------------------------------

    // Reads the capabilities and, as far as they allow, the profile, the
    // blueprint (once asked for and while none is known) and the pending
    // proposals. Makes every profile, blueprint, version and fit read under
    // way stale.
    vrax::Task<void> refresh();
    vrax::Task<void> loadBlueprint();

    // --- Profile ---------------------------------------------------------------

    // Sends a valid, non-empty edit under the caller's key, guarded by the
    // edited profile's version; true once the platform accepted it and the
    // model holds the new profile. Failures go to profileSaveFailure().
    vrax::Task<bool> saveProfile(CompanyProfileEdit edit, QString idempotencyKey);

    // --- Change log, versions, roll back ---------------------------------------

    vrax::Task<void> loadChanges();
    vrax::Task<void> loadMemberNames();
    vrax::Task<void> loadVersions();
    // The pending proposal that rolls the company back; throws AppError.
    vrax::Task<CompanyProposal> restoreVersion(qint64 version);

    // --- Pause -----------------------------------------------------------------

    vrax::Task<void> loadPausePreview();
    // Pauses with the trimmed reason when it is not blank.
    vrax::Task<void> pause(std::optional<QString> reason = std::nullopt);
    vrax::Task<void> resume() { return changePause(resumePath, std::nullopt); }
    // The one write of both; reports through failedAction() and lastPauseScope().
    vrax::Task<void> changePause(QString path, std::optional<vrax::JSONObject> body);

    // --- Export, import, checkout ------------------------------------------------

    // The company file's bytes as the platform sent them; throws AppError.
    vrax::Task<QByteArray> exportCompany();
    // Sends a company file of schema version "1" unchanged; the pending
    // proposal it builds; throws AppError.
    vrax::Task<CompanyProposal> importCompany(QByteArray file);
    // The https address of the plan's checkout page; throws AppError.
    vrax::Task<QUrl> startCheckout(QString planId);

    // --- Templates and fit -------------------------------------------------------

    vrax::Task<void> loadTemplates();
    vrax::Task<CompanyTemplate> readTemplate(QString templateId);
    // The fit of a template with these answers, counted as added to this
    // company (`addedToCompany`) or as a new company; throws AppError. A check
    // repeated after a lost reply carries the same key while the answers are
    // the same; changed answers go out under a new one.
    vrax::Task<CompanyFit> checkTemplateFit(QString templateId, vrax::JSONObject inputs, bool addedToCompany);
    vrax::Task<CompanyProposal> applyTemplate(QString templateId, vrax::JSONObject inputs);
    vrax::Task<void> loadFit();
    // A write answered by the pending proposal it builds, under a key of its
    // own for every call; the proposal also joins the pending list.
    vrax::Task<CompanyProposal> sendProposalWrite(QString operation, QString path, vrax::RequestBody body);
    // The same under the key of `attempt`; `missingProposal` says what an
    // answer without a proposal lacked.
    vrax::Task<CompanyProposal> writeProposal(QString attempt, QString path, vrax::RequestBody body,
                                              QString missingProposal);

    // --- Launch review -------------------------------------------------------------

    // Reads the blueprint and the readiness again and checks that both
    // describe the same unlaunched version with a spending limit and an
    // outward-action rule; throws AppError.
    vrax::Task<CompanyLaunchReview> prepareLaunchReview();

private:
    std::shared_ptr<CompanyModel> retained();
    void reportSessionEnded(const AppError &error);
    vrax::Task<vrax::HTTPResponse> send(vrax::RequestSpec spec);
    vrax::Task<void> loadProfile(Generation::Ticket ticket);
    void startBlueprintReload(bool refreshFirst);
    static vrax::Task<void> runBlueprintReload(WeakModel<CompanyModel> weak, bool refreshFirst);
    void require(const QString &capability) const;

    LoadState<PlatformCapabilities> m_capabilities;
    LoadState<CompanyProfile> m_profile;
    bool m_isChangingPause = false;
    LoadState<CompanyBlueprint> m_blueprint;
    LoadState<CompanyPauseScope> m_pausePreview;
    std::optional<CompanyPauseScope> m_lastPauseScope;
    std::optional<AppError> m_failedAction;
    bool m_isSavingProfile = false;
    std::optional<AppError> m_profileSaveFailure;
    LoadState<CompanyChange::Log> m_changes;
    LoadState<CompanyVersion::Log> m_versions;
    QHash<QString, QString> m_memberNames;
    LoadState<CompanyTemplate::Listing> m_templates;
    LoadState<CompanyFit> m_fit;
    CompanyPermissions m_permissions;
    std::optional<QString> m_ownUserId;
    bool m_memberNamesRead = false;
    std::shared_ptr<CompanyProposals> m_proposals;
    std::shared_ptr<CompanyLaunch> m_launch;
    std::shared_ptr<CompanyOverviewModel> m_overview;
    std::function<void()> m_onSessionEnded;
    vrax::VRAXClient m_client;
    Generation m_generation;
    bool m_blueprintRequested = false;
    CompanyWriteAttempts m_writeAttempts;
    // Loads of each field started so far: a load dropped as stale puts its
    // field back as it found it, unless a newer load of that field began or
    // something else (a write's reply, a blueprint's profile, a refresh that
    // found the field not offered) has set it since.
    quint64 m_profileLoads = 0;
    quint64 m_blueprintLoads = 0;
    quint64 m_versionLoads = 0;
    quint64 m_fitLoads = 0;
    // Blueprint reloads the proposal and launch handlers start.
    std::list<vrax::TaskHandle<void>> m_reloads;
};

} // namespace velko
