#include "app/company/CompanyLaunch.h"

#include "app/company/CompanyJSONFields.h"
#include "app/foundation/service/PlatformReplies.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/platform/Log.h"

#include "sdk/core/VRAXError.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <algorithm>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

namespace {

const QString readinessPath = QStringLiteral("/api/v1/tenants/me/readiness");
const QString testRunOperation = QStringLiteral("test-run");

QList<CompanyReadiness::Item> readinessItems(const JSONObjectList &objects)
{
    QList<CompanyReadiness::Item> items;
    for (const JSONObject &object : objects)
        if (const std::optional<QString> code = jsonAnyText(object, "code"))
            items.append({*code, jsonAnyText(object, "message").value_or(*code)});
    return items;
}

vrax::RequestSpec readinessRequest()
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("GET");
    spec.path = readinessPath;
    return spec;
}

// The request body of a write; an encoder failure is the caller's invalid input.
// A write of the launch checklist: sent again with its key when it fails.
vrax::RequestSpec launchWriteSpec(const QString &path)
{
    vrax::RequestSpec spec;
    spec.method = QStringLiteral("POST");
    spec.path = path;
    spec.idempotent = true;
    return spec;
}

vrax::RequestBody launchWriteBody(const vrax::VRAXClient &client, const JSONObject &body)
{
    try {
        return client.encode(JSONValue(body));
    } catch (const vrax::VRAXError &error) {
        throw AppError(AppError::Kind::invalidInput, ErrorRecovery::none(), error.description());
    }
}

JSONObject reviewedVersionBody(qint64 reviewedVersion)
{
    JSONObject body;
    body.insert(QStringLiteral("reviewed_version"), JSONValue(reviewedVersion));
    return body;
}

} // namespace

std::optional<CompanyReadiness> CompanyReadiness::parse(const QByteArray &body)
{
    const std::optional<JSONObject> root = companyJSONDocument(body);
    if (!root)
        return std::nullopt;
    CompanyReadiness readiness;
    readiness.isReady = jsonBoolean(root, "ready").value_or(false);
    readiness.status = CompanyStatus::fromRaw(jsonAnyText(root, "status"));
    readiness.version = jsonInteger(root, "version").value_or(0);
    readiness.blockers = readinessItems(jsonObjectList(root, "blockers"));
    readiness.warnings = readinessItems(jsonObjectList(root, "warnings"));
    const std::optional<JSONObject> testRun = jsonObject(root, "test_run");
    if (const std::optional<QString> runId = jsonAnyText(testRun, "run_id"))
        readiness.testRun = TestRun{*runId,
                                    jsonInteger(testRun, "version").value_or(0),
                                    jsonBoolean(testRun, "finished").value_or(false),
                                    jsonBoolean(testRun, "passed").value_or(false),
                                    jsonText(testRun, "error"),
                                    jsonTextList(testRun, "withheld_tools")};
    return readiness;
}

bool CompanyReadiness::showsTestRunInFlight() const
{
    if (testRun && !testRun->isFinished)
        return true;
    return std::any_of(blockers.cbegin(), blockers.cend(),
                       [](const Item &item) { return item.code == u"TEST_RUN_IN_PROGRESS"; });
}

CompanyLaunch::CompanyLaunch(vrax::VRAXClient client) : m_client(std::move(client)) {}

void CompanyLaunch::keep(vrax::TaskHandle<void> handle)
{
    m_operations.remove_if([](const vrax::TaskHandle<void> &kept) { return kept.isDone(); });
    m_operations.push_back(std::move(handle));
}

bool CompanyLaunch::beginWrite(bool CompanyLaunch::*flag)
{
    if (this->*flag)
        return false;
    ChangeBatch batch(this);
    setIfChanged(this->*flag, true);
    setIfChanged(m_failure, std::nullopt);
    return true;
}

void CompanyLaunch::writeFailed(const AppError &failure, const QString &operation, bool CompanyLaunch::*flag)
{
    // A cancelled write was never answered: it is neither shown nor settled.
    if (failure.kind != AppError::Kind::cancelled) {
        sessionEndedBy(failure);
        m_writeAttempts.finish(operation, failure);
    }
    ChangeBatch batch(this);
    if (failure.kind != AppError::Kind::cancelled)
        setIfChanged(m_failure, failure);
    setIfChanged(this->*flag, false);
}

void CompanyLaunch::sessionEndedBy(const AppError &error)
{
    if (error.kind == AppError::Kind::sessionEnded && m_onSessionEnded)
        m_onSessionEnded();
}

vrax::Task<void> CompanyLaunch::refresh()
{
    auto handle = spawnWeak(this, &CompanyLaunch::runRefresh);
    auto join = handle.join();
    keep(std::move(handle));
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
}

vrax::Task<void> CompanyLaunch::startTestRun()
{
    if (m_isStartingTestRun)
        co_return;
    auto handle = spawnWeak(this, &CompanyLaunch::runStartTestRun);
    auto join = handle.join();
    keep(std::move(handle));
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
}

vrax::Task<void> CompanyLaunch::launch(qint64 reviewedVersion)
{
    if (m_isLaunching)
        co_return;
    auto handle = spawnWeak(this, &CompanyLaunch::runLaunch, reviewedVersion);
    auto join = handle.join();
    keep(std::move(handle));
    try {
        co_await std::move(join);
    } catch (const vrax::CancellationError &) {
    }
}

void CompanyLaunch::stopWatch()
{
    m_watch.reset(); // cancels the watch and unwinds it here
}

void CompanyLaunch::startWatch()
{
    if (m_watch)
        return;
    m_watch = spawnWeak(this, &CompanyLaunch::runWatch);
}

vrax::Task<void> CompanyLaunch::runRefresh(WeakModel<CompanyLaunch> weak)
{
    vrax::VRAXClient client = weak.require()->m_client;
    {
        auto self = weak.require();
        self->m_readiness = self->m_readiness.reloading();
        self->notifyChanged();
    }
    std::optional<CompanyReadiness> readiness;
    std::optional<AppError> failure;
    try {
        const vrax::HTTPResponse reply = co_await sendRetryingInFlight(client, readinessRequest());
        readiness = CompanyReadiness::parse(reply.body);
        if (!readiness)
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(),
                               QStringLiteral("Readiness is not a JSON object"));
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->sessionEndedBy(*failure);
        self->m_readiness = self->m_readiness.failing(*failure);
        self->notifyChanged();
        co_return;
    }
    const bool inFlight = readiness->showsTestRunInFlight();
    self->m_readiness = LoadState<CompanyReadiness>::loaded(std::move(*readiness));
    self->m_launchBlockers.clear();
    self->notifyChanged();
    if (inFlight)
        self->startWatch();
}

vrax::Task<bool> CompanyLaunch::poll(WeakModel<CompanyLaunch> weak)
{
    vrax::VRAXClient client = weak.require()->m_client;
    std::optional<CompanyReadiness> readiness;
    std::optional<AppError> failure;
    try {
        const vrax::HTTPResponse reply = co_await sendRetryingInFlight(client, readinessRequest());
        readiness = CompanyReadiness::parse(reply.body);
        if (!readiness)
            failure = AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry());
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.require();
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled)
            throw vrax::CancellationError();
        self->sessionEndedBy(*failure);
        self->m_readiness = self->m_readiness.failing(*failure);
        self->notifyChanged();
        co_return false;
    }
    self->m_readiness = LoadState<CompanyReadiness>::loaded(std::move(*readiness));
    self->notifyChanged();
    co_return true;
}

vrax::Task<void> CompanyLaunch::runWatch(WeakModel<CompanyLaunch> weak)
{
    const vrax::CancellationToken token = co_await vrax::currentCancellation();
    // The watch ends itself by handing its own handle to the kept operations:
    // destroying the handle of a running task from inside it would unwind it.
    const auto endWatch = [](const std::shared_ptr<CompanyLaunch> &self) {
        if (self && self->m_watch) {
            self->keep(std::move(*self->m_watch));
            self->m_watch.reset();
        }
    };
    int failedPolls = 0;
    while (!token.isCancelled()) {
        try {
            co_await vrax::sleep(watchInterval);
        } catch (const vrax::CancellationError &) {
            co_return; // stopped by whoever cancelled it
        }
        if (!weak.lock())
            co_return;
        bool polled = false;
        try {
            polled = co_await poll(weak);
        } catch (const vrax::CancellationError &) {
            co_return;
        }
        failedPolls = polled ? 0 : failedPolls + 1;
        auto self = weak.lock();
        if (!self)
            co_return;
        if (failedPolls >= watchFailureLimit) {
            qCInfo(Log::settings()) << "Test-run watch stopped after" << failedPolls << "failed polls";
            endWatch(self);
            co_return;
        }
        const std::optional<CompanyReadiness> current = self->m_readiness.carriedValue();
        if (current && !current->showsTestRunInFlight()) {
            endWatch(self);
            co_return;
        }
    }
}

vrax::Task<void> CompanyLaunch::runStartTestRun(WeakModel<CompanyLaunch> weak)
{
    {
        auto self = weak.require();
        if (!self->beginWrite(&CompanyLaunch::m_isStartingTestRun))
            co_return;
    }
    vrax::RequestSpec spec = launchWriteSpec(QStringLiteral("/api/v1/tenants/me/test-run"));
    std::optional<AppError> failure;
    try {
        auto self = weak.require();
        spec.body = launchWriteBody(self->m_client, JSONObject());
        spec.options.idempotencyKey = self->m_writeAttempts.key(testRunOperation);
        const vrax::VRAXClient client = self->m_client;
        self.reset();
        co_await sendRetryingInFlight(client, spec);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->writeFailed(*failure, testRunOperation, &CompanyLaunch::m_isStartingTestRun);
        co_return;
    }
    self->m_writeAttempts.finish(testRunOperation, std::nullopt);
    self.reset();
    co_await runRefresh(weak);
    if (auto after = weak.lock())
        after->setIfChanged(after->m_isStartingTestRun, false);
}

vrax::Task<void> CompanyLaunch::runLaunch(WeakModel<CompanyLaunch> weak, qint64 reviewedVersion)
{
    const QString operation = QStringLiteral("launch|") + QString::number(reviewedVersion);
    {
        auto self = weak.require();
        if (!self->beginWrite(&CompanyLaunch::m_isLaunching))
            co_return;
    }
    vrax::RequestSpec spec = launchWriteSpec(QStringLiteral("/api/v1/tenants/me/launch"));
    std::optional<AppError> failure;
    std::optional<vrax::HTTPResponse> reply;
    try {
        auto self = weak.require();
        spec.body = launchWriteBody(self->m_client, reviewedVersionBody(reviewedVersion));
        spec.options.idempotencyKey = self->m_writeAttempts.key(operation);
        const vrax::VRAXClient client = self->m_client;
        self.reset();
        // A refusal that names its blockers is an answer, not a failure. (Named:
        // g++ 12 cannot keep a braced list alive across the suspension.)
        const QSet<qint64> acceptedStatuses{409};
        reply = co_await sendRetryingInFlight(client, spec, acceptedStatuses);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->writeFailed(*failure, operation, &CompanyLaunch::m_isLaunching);
        co_return;
    }
    if (reply->status == 409) {
        const QList<CompanyReadiness::Item> blockers =
            readinessItems(jsonObjectList(companyJSONDocument(reply->body), "blockers"));
        const std::optional<PlatformProblem> problem = decodePlatformProblem(reply->body);
        const AppError refusal =
            AppError::classify(409, problem ? problem->code : std::nullopt, problem ? problem->detail : std::nullopt,
                               problem ? problem->correlationId : std::nullopt);
        qCInfo(Log::settings()) << "Launch refused with" << blockers.size() << "blockers";
        self->setIfChanged(self->m_failure, refusal);
        self.reset();
        co_await runRefresh(weak);
        auto after = weak.lock();
        if (!after)
            co_return;
        ChangeBatch batch(after.get());
        after->setIfChanged(after->m_launchBlockers, blockers);
        after->m_writeAttempts.finish(operation, after->m_failure);
        after->setIfChanged(after->m_isLaunching, false);
        co_return;
    }
    self->m_writeAttempts.finish(operation, std::nullopt);
    if (self->m_onLaunched)
        self->m_onLaunched();
    if (auto after = weak.lock())
        after->setIfChanged(after->m_isLaunching, false);
}

} // namespace velko
