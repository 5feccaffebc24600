// The sign-in records' rules: roles from the wire, permission notes, company
// rules, the picker's search and selection, and the settings gate.

#include "app/auth/AuthPhase.h"
#include "app/auth/Identity.h"
#include "app/auth/WorkspaceRole.h"
#include "app/auth/WorkspaceSelection.h"

#include "app/foundation/text/DateText.h"

#include "sdk/schema/types/GetMeResponse.h"
#include "sdk/schema/types/ListMyTenantsResponseMembership.h"
#include "sdk/schema/types/ListMyTenantsResponsePendingInvite.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace velko {

namespace {

QString signInText(const char *text, const char *comment)
{
    return QCoreApplication::translate("velko::SignIn", text, comment);
}

// Case and accents folded away, for the picker's search.
QString folded(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

} // namespace

// --- WorkspaceRole -----------------------------------------------------------

WorkspaceRole WorkspaceRole::fromWire(const QString &text)
{
    const QString lower = text.toLower();
    if (lower == u"viewer")
        return viewer();
    if (lower == u"developer")
        return developer();
    if (lower == u"admin")
        return admin();
    if (lower == u"owner")
        return owner();
    return other(text);
}

QList<WorkspaceRole> WorkspaceRole::allCases()
{
    return {viewer(), developer(), admin(), owner()};
}

QString WorkspaceRole::displayName() const
{
    switch (m_kind) {
    case Kind::viewer:
        return signInText("Viewer", "Workspace role");
    case Kind::developer:
        return signInText("Developer", "Workspace role");
    case Kind::admin:
        return signInText("Administrator", "Workspace role");
    case Kind::owner:
        return signInText("Owner", "Workspace role");
    case Kind::other:
        break;
    }
    QStringList words = m_text.split(u' ');
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(u' ');
}

// --- Identity ----------------------------------------------------------------

UserSummary UserSummary::fromMe(const vrax::GetMeResponse &me)
{
    if (!me.user)
        return {};
    return {me.user->userId, me.user->email, me.user->name, me.user->avatarURL};
}

size_t qHash(const UserSummary &v, size_t seed)
{
    return qHashMulti(seed, v.id.value_or(QString()), v.email.value_or(QString()), v.name.value_or(QString()),
                      v.avatarURL.value_or(QString()));
}

WorkspaceSummary WorkspaceSummary::fromMembership(const vrax::ListMyTenantsResponseMembership &m)
{
    return {m.tenantId,    m.name,       m.slug,       m.plan,       m.logoURL, WorkspaceRole::fromWire(m.role),
            m.memberCount, std::nullopt, m.accessible, m.isSoleOwner};
}

WorkspaceSummary WorkspaceSummary::fromTenant(const vrax::GetMeResponseTenant &t, WorkspaceRole role,
                                              std::optional<QString> headAgentId)
{
    return {t.tenantId, t.name, t.slug, t.plan, std::nullopt, std::move(role), std::nullopt, std::move(headAgentId),
            true,       false};
}

size_t qHash(const WorkspaceSummary &v, size_t seed)
{
    return qHashMulti(seed, v.id, v.name, v.role, v.headAgentId.value_or(QString()), v.isAccessible);
}

bool Identity::allows(const QString &scope) const
{
    return scopes.contains(QStringLiteral("*")) || scopes.contains(scope);
}

bool Identity::canWriteFiles() const
{
    return role.isDeveloperOrHigher() && allows(QStringLiteral("sessions:write"))
           && allows(QStringLiteral("runs:create")) && allows(QStringLiteral("files:write"));
}

std::optional<QString> Identity::conversationPermissionNote() const
{
    if (!role.isDeveloperOrHigher())
        return signInText("Sending, answering and deciding need the Developer role or higher.",
                          "Conversation permission note");
    if (allows(QStringLiteral("sessions:write")) && allows(QStringLiteral("runs:create")))
        return std::nullopt;
    if (role.kind() == WorkspaceRole::Kind::owner)
        return signInText(
            "This key can only read conversations. Use a key that can send messages, or sign in with your "
            "account.",
            "Conversation permission note for an owner with a restricted key");
    return signInText("This key can only read conversations. Ask the company owner for a key that can send messages.",
                      "Conversation permission note");
}

std::optional<QString> Identity::inboxPermissionNote() const
{
    if (!role.isDeveloperOrHigher())
        return signInText("Deciding needs the Developer role or higher.", "Inbox permission note");
    if (allows(QStringLiteral("runs:create")))
        return std::nullopt;
    return signInText("This sign-in isn't allowed to answer agents' requests.", "Inbox permission note");
}

std::optional<QString> Identity::memoryPermissionNote() const
{
    if (!role.isDeveloperOrHigher())
        return signInText("Changing memory needs the Developer role or higher.", "Memory permission note");
    if (allows(QStringLiteral("memory:write")))
        return std::nullopt;
    return signInText("This sign-in isn't allowed to change agents' memory.", "Memory permission note");
}

bool Identity::isSoleOwner() const
{
    for (const WorkspaceSummary &m : memberships)
        if (m.id == workspace.id)
            return m.isSoleOwner;
    return false;
}

bool Identity::hasOtherAccessibleWorkspace() const
{
    for (const WorkspaceSummary &m : memberships)
        if (m.isAccessible && m.id != workspace.id)
            return true;
    return false;
}

bool Identity::canLeaveWorkspace() const
{
    if (!user)
        return false;
    return authMethod.isUserSession() || hasOtherAccessibleWorkspace();
}

std::optional<QString> Identity::userId() const
{
    if (user && user->id && !user->id->isEmpty())
        return user->id;
    return std::nullopt;
}

size_t qHash(const Identity &v, size_t seed)
{
    return qHashMulti(seed, v.workspace, v.role, v.authMethod, v.isPlatformAdmin, v.memberships.size());
}

// --- Invitations and the picker ----------------------------------------------

WorkspaceInvite WorkspaceInvite::fromPending(const vrax::ListMyTenantsResponsePendingInvite &p)
{
    WorkspaceInvite invite{p.inviteId,   p.tenantId,
                           p.tenantName, WorkspaceRole::fromWire(p.role),
                           std::nullopt, parseISO8601Date(p.expiresAt)};
    if (p.invitedByName) {
        const QString name = p.invitedByName->trimmed();
        if (!name.isEmpty())
            invite.invitedBy = name;
    }
    return invite;
}

size_t qHash(const WorkspaceInvite &v, size_t seed)
{
    return qHashMulti(seed, v.key(), v.workspaceName, v.role);
}

QList<WorkspaceSummary> WorkspaceSelection::workspacesMatching(const QString &matching) const
{
    const QString needle = matching.trimmed();
    if (needle.isEmpty())
        return workspaces;
    const QString foldedNeedle = folded(needle);
    QList<WorkspaceSummary> found;
    for (const WorkspaceSummary &w : workspaces)
        if (folded(w.name).contains(foldedNeedle))
            found.append(w);
    return found;
}

std::optional<WorkspaceSummary> WorkspaceSelection::selectedWorkspace(const std::optional<QString> &id,
                                                                      const QString &matching) const
{
    if (!id)
        return std::nullopt;
    for (const WorkspaceSummary &w : workspacesMatching(matching))
        if (w.id == *id && w.isAccessible)
            return w;
    return std::nullopt;
}

QList<WorkspaceInvite> WorkspaceSelection::unexpiredInvites(const QDateTime &moment) const
{
    QList<WorkspaceInvite> kept;
    for (const WorkspaceInvite &i : invites)
        if (i.isUnexpiredAt(moment))
            kept.append(i);
    return kept;
}

size_t qHash(const WorkspaceSelection &v, size_t seed)
{
    return qHashMulti(seed, v.workspaces.size(), v.invites.size(), v.rememberedTenantId.value_or(QString()),
                      v.canCreate, v.lostAccess);
}

// --- Phase -------------------------------------------------------------------

std::optional<QString> AuthPhase::openWorkspaceId() const
{
    if (const auto *p = provisioning())
        return p->workspace.id;
    if (const auto *i = identity())
        return i->workspace.id;
    return std::nullopt;
}

SettingsGate SettingsGate::forPhase(const AuthPhase &phase)
{
    switch (phase.kind()) {
    case AuthPhase::Kind::signedOut:
        return {Stage::signedOut};
    case AuthPhase::Kind::authenticating:
    case AuthPhase::Kind::resolvingIdentity:
    case AuthPhase::Kind::restoring:
    case AuthPhase::Kind::failed:
        return {Stage::signingIn};
    case AuthPhase::Kind::choosingWorkspace:
        return {Stage::choosingCompany};
    case AuthPhase::Kind::provisioningWorkspace:
        return {Stage::finishingSetup};
    case AuthPhase::Kind::awaitingAIConsent:
        return {Stage::reviewingAIConsent};
    case AuthPhase::Kind::ready:
        return {Stage::ready};
    }
    return {Stage::signingIn};
}

QString SettingsGate::title() const
{
    switch (stage) {
    case Stage::signedOut:
        return signInText("Not Signed In", "Settings when signed out");
    case Stage::signingIn:
        return signInText("Complete Sign-In", "Settings during sign-in");
    case Stage::choosingCompany:
        return signInText("Choose a Company", "Picker title");
    case Stage::finishingSetup:
        return signInText("Finish Company Setup", "Settings before Head Agent setup finishes");
    case Stage::reviewingAIConsent:
        return signInText("Review AI Data Sharing", "Settings while AI consent is pending");
    case Stage::ready:
        return signInText("Loading Settings…", "Settings session being prepared");
    }
    return {};
}

QString SettingsGate::message() const
{
    switch (stage) {
    case Stage::signedOut:
        return signInText("Sign in to change the settings of your account and company.", "Settings when signed out");
    case Stage::signingIn:
        return signInText("Finish signing in in the main window to open your account and company settings.",
                          "Settings during sign-in");
    case Stage::choosingCompany:
        return signInText("You're signed in. Choose a company in the main window to open its settings.",
                          "Settings while choosing an organization");
    case Stage::finishingSetup:
        return signInText("You're signed in. Finish setting up the company in the main window to open its settings.",
                          "Settings before Head Agent setup finishes");
    case Stage::reviewingAIConsent:
        return signInText("You're signed in. Review the AI data sharing choice in the main window to continue.",
                          "Settings while AI consent is pending");
    case Stage::ready:
        return QString();
    }
    return {};
}

QString SettingsGate::actionTitle() const
{
    switch (stage) {
    case Stage::signedOut:
    case Stage::signingIn:
        return signInText("Continue Sign-In", "Settings button returning to main sign-in window");
    case Stage::choosingCompany:
        return signInText("Choose Company", "Settings button returning to organization picker");
    case Stage::finishingSetup:
        return signInText("Continue Setup", "Settings button returning to Head Agent setup");
    case Stage::reviewingAIConsent:
        return signInText("Review AI Data Sharing", "Settings while AI consent is pending");
    case Stage::ready:
        return QString();
    }
    return {};
}

} // namespace velko
