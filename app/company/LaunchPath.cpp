#include "app/company/LaunchPath.h"

#include "app/platform/Log.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrlQuery>

namespace velko {

namespace {

const char launchPathContext[] = "velko::LaunchPath";

} // namespace

QString LaunchPathStep::title() const
{
    switch (kind) {
    case Kind::choose:
        //: Launch path, step 1: choosing what to build.
        return QCoreApplication::translate(launchPathContext, "What are we building?", "path.1.title");
    case Kind::details:
        //: Launch path, step 2: the template's details and its price.
        return QCoreApplication::translate(launchPathContext, "A few details and the price", "path.2.title");
    case Kind::review:
        //: Launch path, step 3: reviewing the company and its proposed changes.
        return QCoreApplication::translate(launchPathContext, "Here is your company", "path.3.title");
    case Kind::testRun:
        //: Launch path, step 4: the test run.
        return QCoreApplication::translate(launchPathContext, "Test run", "path.4.title");
    case Kind::launch:
        //: Launch path, step 5: the launch.
        return QCoreApplication::translate(launchPathContext, "Launch", "path.5.title");
    }
    return {};
}

QString LaunchPathStep::progressText() const
{
    //: The launch path's progress line; %1 is the step's number.
    return QCoreApplication::translate(launchPathContext, "Step %1 of 5", "path.step_of")
        .arg(QLocale().toString(number()));
}

namespace LaunchPath {

LaunchPathStep deriveStep(bool hasAgents, bool hasPendingProposals, const std::optional<CompanyReadiness> &readiness)
{
    if (hasPendingProposals)
        return LaunchPathStep::review();
    if (!hasAgents)
        return LaunchPathStep::choose();
    if (!readiness || !readiness->testRun)
        return LaunchPathStep::testRun();
    for (const CompanyReadiness::Item &blocker : readiness->blockers)
        if (blocker.code == u"TEST_RUN_REQUIRED" || blocker.code == u"TEST_RUN_STALE"
            || blocker.code == u"TEST_RUN_FAILED" || blocker.code == u"TEST_RUN_IN_PROGRESS")
            return LaunchPathStep::testRun();
    return LaunchPathStep::launch();
}

bool showsLaunchPath(const CompanyStatus &status, const std::optional<QDateTime> &launchedAt,
                     std::optional<bool> hasAgents, bool pathShownForCompany)
{
    if (status.is(CompanyStatus::Kind::draft))
        return true;
    const bool active = status.is(CompanyStatus::Kind::active);
    if (active && pathShownForCompany && !launchedAt)
        return true;
    if (launchedAt || !active || !hasAgents)
        return false;
    return !*hasAgents;
}

std::optional<QString> suggestedUpgradePlan(const std::optional<CompanyFit> &fit)
{
    if (!fit)
        return std::nullopt;
    for (const CompanyFit::Suggestion &suggestion : fit->suggestions)
        if (suggestion.code == u"UPGRADE_PLAN" && suggestion.plan && !suggestion.plan->isEmpty())
            return suggestion.plan;
    return std::nullopt;
}

QString planDisplayName(const QString &plan)
{
    if (plan.isEmpty())
        return plan;
    // The first character, surrogate pairs included, may upper-case into more than one.
    const qsizetype firstLength = plan.at(0).isHighSurrogate() && plan.size() > 1 ? 2 : 1;
    return plan.left(firstLength).toUpper() + plan.mid(firstLength);
}

QString payNeededText(const QString &currentPlan, const QString &suggestedPlan)
{
    //: The plan does not carry the company: %1 is the current plan, %2 the plan that would; both as the platform names
    //: them.
    return QCoreApplication::translate(launchPathContext, "Your %1 plan doesn't fit this company; %2 does.",
                                       "path.pay.needed")
        .arg(planDisplayName(currentPlan), planDisplayName(suggestedPlan));
}

QString payReturnedText(const QString &plan)
{
    //: After a paid checkout; %1 is the plan now in use, as the platform names it.
    return QCoreApplication::translate(launchPathContext, "Payment received \u2014 you're on %1.", "path.pay.returned")
        .arg(planDisplayName(plan));
}

bool checkoutSucceeded(const std::optional<QUrl> &address)
{
    if (!address || !address->isValid() || !address->hasQuery())
        return false;
    const QUrlQuery query(*address);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        if (item.first == u"result" && item.second == u"success")
            return true;
    return false;
}

} // namespace LaunchPath

void CheckoutWatch::begin(const QString &plan)
{
    m_pendingPlan = plan;
}

CheckoutWatch::Return CheckoutWatch::handleCallback(const QUrl &address)
{
    if (!m_pendingPlan) {
        // Nothing was paid from here: a page that sends this address proves nothing.
        qCWarning(Log::settings()) << "Checkout return ignored: no checkout is pending";
        return Return::ignored;
    }
    const QString plan = *m_pendingPlan;
    m_pendingPlan.reset();
    if (!LaunchPath::checkoutSucceeded(address))
        return Return::cancelled;
    m_awaitedPlan = plan;
    m_confirmedPlan.reset();
    return Return::succeeded;
}

std::optional<QString> CheckoutWatch::paymentText(const std::optional<QString> &platformPlan)
{
    if (m_awaitedPlan && platformPlan && platformPlan->compare(*m_awaitedPlan, Qt::CaseInsensitive) == 0) {
        m_confirmedPlan = *platformPlan;
        m_awaitedPlan.reset();
    }
    if (!m_confirmedPlan)
        return std::nullopt;
    return LaunchPath::payReturnedText(*m_confirmedPlan);
}

} // namespace velko
