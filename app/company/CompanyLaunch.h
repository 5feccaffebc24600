#pragma once

// Readiness, test runs and the launch of a company of agents.
//
//   auto launch = velko::makeModel<velko::CompanyLaunch>(client);
//   launch->setOnLaunched([company] { ... reload the company, then its blueprint ... });
//   co_await launch->refresh();          // readiness; starts the test-run watch when one runs
//   co_await launch->startTestRun();
//   co_await launch->launch(review.blueprint.version);
//
// While the readiness shows a test run in flight, a watch polls it every 3
// seconds until the run ends (or three polls in a row fail). A refused launch
// (409) leaves the platform's blockers in launchBlockers(). Main thread only;
// a second start of a test run or a launch while one runs does nothing.

#include "app/company/CompanyBlueprint.h"
#include "app/company/CompanyStatus.h"
#include "app/company/CompanyWriteAttempts.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/VRAXClient.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <list>
#include <optional>

namespace velko {

struct CompanyReadiness
{
    struct Item
    {
        QString code; // "TEST_RUN_REQUIRED", "BILLING_PAST_DUE", …
        QString message;
        friend bool operator==(const Item &, const Item &) = default;
    };
    struct TestRun
    {
        QString runId;
        qint64 version = 0;
        bool isFinished = false;
        bool passed = false;
        std::optional<QString> error; // never empty
        QStringList withheldTools;
        friend bool operator==(const TestRun &, const TestRun &) = default;
    };

    bool isReady = false;
    CompanyStatus status;
    qint64 version = 0;
    QList<Item> blockers;
    QList<Item> warnings;
    std::optional<TestRun> testRun;

    // None only when the bytes are not JSON or not a JSON object.
    static std::optional<CompanyReadiness> parse(const QByteArray &body);
    // A test run not finished, or a "TEST_RUN_IN_PROGRESS" blocker.
    bool showsTestRunInFlight() const;

    friend bool operator==(const CompanyReadiness &, const CompanyReadiness &) = default;
};

// What the person confirms before launching: a blueprint and the readiness
// reported for it, under an identifier of its own.
struct CompanyLaunchReview
{
    QUuid id;
    CompanyBlueprint blueprint; // its version is the one the launch sends
    CompanyReadiness readiness;
};

class CompanyLaunch : public Model
{
    Q_OBJECT

public:
    // How long the watch waits between two polls of a running test run.
    static constexpr std::chrono::seconds watchInterval{3};
    // How many polls in a row may fail before the watch gives up.
    static constexpr int watchFailureLimit = 3;

    explicit CompanyLaunch(vrax::VRAXClient client);

    const LoadState<CompanyReadiness> &readiness() const { return m_readiness; }
    bool isStartingTestRun() const { return m_isStartingTestRun; }
    bool isLaunching() const { return m_isLaunching; }
    const std::optional<AppError> &failure() const { return m_failure; }
    const QList<CompanyReadiness::Item> &launchBlockers() const { return m_launchBlockers; }
    bool isWatching() const { return m_watch.has_value(); }
    const CompanyWriteAttempts &writeAttempts() const { return m_writeAttempts; }

    void setOnSessionEnded(std::function<void()> handler) { m_onSessionEnded = std::move(handler); }
    void setOnLaunched(std::function<void()> handler) { m_onLaunched = std::move(handler); }

    // Never fails: the outcome is in readiness().
    vrax::Task<void> refresh();
    vrax::Task<void> startTestRun();
    // `reviewedVersion`: the version of the launch review's blueprint.
    vrax::Task<void> launch(qint64 reviewedVersion);
    // Cancels the watch (the launch checklist went away).
    void stopWatch();

private:
    static vrax::Task<void> runRefresh(WeakModel<CompanyLaunch> weak);
    static vrax::Task<void> runStartTestRun(WeakModel<CompanyLaunch> weak);
    static vrax::Task<void> runLaunch(WeakModel<CompanyLaunch> weak, qint64 reviewedVersion);
    static vrax::Task<void> runWatch(WeakModel<CompanyLaunch> weak);
    static vrax::Task<bool> poll(WeakModel<CompanyLaunch> weak);

    void sessionEndedBy(const AppError &error);
    // Marks a write under way in `flag`; false when one already is.
    bool beginWrite(bool CompanyLaunch::*flag);
    // Ends a failed write: the failure is kept (and may end the session)
    // unless the write was cancelled.
    void writeFailed(const AppError &failure, const QString &operation, bool CompanyLaunch::*flag);
    void startWatch();
    void keep(vrax::TaskHandle<void> handle);

    vrax::VRAXClient m_client;
    LoadState<CompanyReadiness> m_readiness;
    bool m_isStartingTestRun = false;
    bool m_isLaunching = false;
    std::optional<AppError> m_failure;
    QList<CompanyReadiness::Item> m_launchBlockers;
    std::function<void()> m_onSessionEnded;
    std::function<void()> m_onLaunched;
    std::optional<vrax::TaskHandle<void>> m_watch;
    CompanyWriteAttempts m_writeAttempts;
    std::list<vrax::TaskHandle<void>> m_operations;
};

} // namespace velko
