#pragma once

// The launch path of a company not yet launched: its five steps, which step
// it stands on, whether the company home page shows it, the wording of the
// plan upgrade and payment of its details step, and the checkout the person
// pays in the browser.
//
//   const LaunchPathStep step = LaunchPath::deriveStep(hasAgents, hasPendingProposals, readiness);
//   checkout.begin("pro");                       // the browser opens the checkout page
//   checkout.handleCallback(address);            // its "velko:" return
//   checkout.paymentText(fit.plan);              // "Payment received — you're on Pro." once the platform shows it
//
// Values and pure functions, and one small value that tracks a checkout;
// main thread with the views.

#include "app/company/CompanyFit.h"
#include "app/company/CompanyLaunch.h"
#include "app/company/CompanyStatus.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <variant>

namespace velko {

struct LaunchPathStep
{
    enum class Kind { choose, details, review, testRun, launch };

    Kind kind = Kind::choose;
    QString templateId; // the template of the details step

    static LaunchPathStep choose() { return {Kind::choose, {}}; }
    static LaunchPathStep details(QString templateId) { return {Kind::details, std::move(templateId)}; }
    static LaunchPathStep review() { return {Kind::review, {}}; }
    static LaunchPathStep testRun() { return {Kind::testRun, {}}; }
    static LaunchPathStep launch() { return {Kind::launch, {}}; }

    // 1 to 5, in the order the path runs.
    int number() const { return int(kind) + 1; }
    QString title() const;
    // "Step 2 of 5".
    QString progressText() const;

    friend bool operator==(const LaunchPathStep &a, const LaunchPathStep &b)
    {
        return a.kind == b.kind && (a.kind != Kind::details || a.templateId == b.templateId);
    }
};

enum class TestRunPhase { notStarted, testing, passed, failed };

namespace LaunchPath {

// The step the path stands on; never `details`.
LaunchPathStep deriveStep(bool hasAgents, bool hasPendingProposals, const std::optional<CompanyReadiness> &readiness);
// Whether the company home page shows the launch path rather than the overview.
bool showsLaunchPath(const CompanyStatus &status, const std::optional<QDateTime> &launchedAt,
                     std::optional<bool> hasAgents, bool pathShownForCompany);
// The plan of the fit's first "UPGRADE_PLAN" suggestion that names one.
std::optional<QString> suggestedUpgradePlan(const std::optional<CompanyFit> &fit);
// The platform's plan name with its first character upper-cased.
QString planDisplayName(const QString &plan);
// "Your Starter plan doesn't fit this company; Pro does."
QString payNeededText(const QString &currentPlan, const QString &suggestedPlan);
// "Payment received — you're on Pro."
QString payReturnedText(const QString &plan);
// Whether a checkout's return address reports success ("result=success").
// Any page can send such an address: take it only through CheckoutWatch.
bool checkoutSucceeded(const std::optional<QUrl> &address);

} // namespace LaunchPath

// A checkout the person pays in the browser, from its start to the platform
// showing the plan paid for. A return address counts only while a checkout
// is pending (an address sent by another page, or a second one, is ignored),
// and payment is claimed only once the platform's own plan is the one paid
// for: the return address alone proves nothing.
class CheckoutWatch
{
public:
    enum class Return { ignored, succeeded, cancelled };

    // The checkout page was opened for this plan.
    void begin(const QString &plan);
    bool isPending() const { return m_pendingPlan.has_value(); }
    // A "velko:" checkout return arrived. Ends the pending checkout.
    Return handleCallback(const QUrl &address);
    // The pending checkout ended without a return (cancelled, or the browser
    // could not open): a return that arrives later is ignored.
    void abandon() { m_pendingPlan.reset(); }
    // The plan paid for, while the platform does not show it yet.
    std::optional<QString> awaitedPlan() const { return m_awaitedPlan; }
    // "Payment received — you're on Pro." once `platformPlan` (the plan the
    // platform reports, read after the return) is the one paid for; none before.
    std::optional<QString> paymentText(const std::optional<QString> &platformPlan);

private:
    std::optional<QString> m_pendingPlan;
    std::optional<QString> m_awaitedPlan;
    std::optional<QString> m_confirmedPlan;
};

} // namespace velko
