// The personal instructions: their load, and their save with one writer, one
// idempotency key per logical save, and confirmation by reading back.

#include "app/settings/AccountSettings.h"

#include "app/foundation/service/RequestHelper.h"

#include "sdk/core/APIError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/ProblemCoding.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/core/VRAXError.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/schema/types/UserPreferences.h"

namespace velko {

namespace {

const QString instructionsPath = QStringLiteral("/api/v1/me/preferences");

// A refusal leaves the platform unchanged; anything else may have been applied.
bool instructionsWriteWasRefused(const AppError &error)
{
    if (error.code == QStringLiteral("IDEMPOTENCY_KEY_REUSED") || !error.status)
        return false;
    switch (*error.status) {
    case 400:
    case 401:
    case 403:
    case 411:
    case 413:
    case 422:
        return true;
    default:
        return false;
    }
}

// The raw send of the instructions requests: a reply from 200 to 299 (202
// included) comes back as it is, any other status as its AppError.
vrax::Task<vrax::HTTPResponse> sendInstructionsRequest(vrax::VRAXClient client, vrax::RequestSpec spec)
{
    std::optional<vrax::HTTPResponse> reply;
    try {
        auto awaited = client.sendRaw(spec);
        reply.emplace(co_await std::move(awaited));
    } catch (...) {
        throw AppError::fromCurrentException();
    }
    if (reply->status < 200 || reply->status > 299)
        throw AppError(vrax::VRAXError::api(
            vrax::APIError(reply->status, vrax::parseErrorBody(reply->body), vrax::headerMap(reply->headers))));
    co_return std::move(*reply);
}

std::optional<vrax::UserPreferences> decodeInstructions(const QByteArray &body)
{
    try {
        return vrax::decodeValue<vrax::UserPreferences>(body);
    } catch (...) {
        return std::nullopt;
    }
}

AppError inFlightInstructionsError()
{
    return AppError(AppError::Kind::timeout, ErrorRecovery::retry(), std::nullopt, std::nullopt, 202);
}

} // namespace

void AccountSettings::applyInstructions(const PersonalInstructions &instructions,
                                        const std::optional<PersonalInstructionsEditor::Intent> &intent)
{
    ChangeBatch batch(this);
    m_instructions = LoadState<PersonalInstructions>::loaded(instructions);
    notifyChanged();
    m_instructionsEditor->reconcile(instructions, intent);
}

vrax::Task<void> AccountSettings::loadInstructions()
{
    return runLoadInstructions(std::static_pointer_cast<AccountSettings>(shared_from_this()));
}

vrax::Task<void> AccountSettings::runLoadInstructions(std::shared_ptr<AccountSettings> self)
{
    if (!self->m_isPersonal || self->m_instructionsAreRetired || self->hasInstructionsWriter()
        || self->m_instructionsSave.isWorking())
        co_return;
    const QUuid generation = QUuid::createUuid();
    self->m_instructionsReadGeneration = generation;
    self->m_instructions = self->m_instructions.reloading();
    self->notifyChanged();

    vrax::RequestSpec spec;
    spec.path = instructionsPath;
    std::optional<vrax::UserPreferences> reply;
    std::optional<AppError> failure;
    try {
        auto awaited = sendDecoding<vrax::UserPreferences>(self->m_client, spec);
        reply = co_await std::move(awaited);
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (self->m_instructionsAreRetired || self->m_instructionsReadGeneration != generation)
        co_return;
    if (reply) {
        self->applyInstructions(PersonalInstructions::fromPreferences(*reply), std::nullopt);
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->m_instructions = self->m_instructions.failing(*failure);
    self->notifyChanged();
}

vrax::Task<void> AccountSettings::saveInstructions(ContextTest isCurrent)
{
    return runSaveInstructions(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(isCurrent));
}

vrax::Task<void> AccountSettings::runSaveInstructions(std::shared_ptr<AccountSettings> self, ContextTest isCurrent)
{
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    if (!self->m_isPersonal || self->m_instructionsAreRetired || self->hasInstructionsWriter() || !isCurrent
        || !isCurrent() || token.isCancelled() || self->m_instructionsSave.isWorking()
        || self->m_instructionsNeedConfirmation)
        co_return;
    const std::optional<PersonalInstructionsEditor::Intent> intent = self->m_instructionsEditor->intent();
    if (!intent)
        co_return;

    vrax::RequestSpec request;
    try {
        request.body = self->m_client.encode(intent->changes);
    } catch (const vrax::VRAXError &error) {
        self->setIfChanged(self->m_instructionsSave,
                           ActionState::failed(AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                                                        error.underlyingDescription())));
        co_return;
    }
    request.method = QStringLiteral("PUT");
    request.path = instructionsPath;
    request.idempotent = true;
    request.options.maxRetries = 0;
    request.options.idempotencyKey = vrax::newUUIDString();

    InstructionsReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.request = std::move(request);
    receipt.intent = *intent;
    receipt.isCurrent = std::move(isCurrent);
    self->m_instructionsReceipt = std::move(receipt);
    auto awaited = runInstructionsWriter(self);
    co_await std::move(awaited);
}

vrax::Task<void> AccountSettings::runInstructionsWriter(std::shared_ptr<AccountSettings> self)
{
    if (self->m_instructionsAreRetired || self->hasInstructionsWriter())
        co_return;
    const QUuid taskID = QUuid::createUuid();
    self->m_instructionsTaskID = taskID;
    self->m_instructionsTask = vrax::spawn(instructionsAttempt(self));
    try {
        auto awaited = self->m_instructionsTask.join();
        co_await std::move(awaited);
    } catch (...) {
        // the attempt records its own outcome; a cancelled wait only stops waiting
    }
    if (self->m_instructionsTaskID == taskID)
        self->m_instructionsTaskID.reset();
}

void AccountSettings::finishInstructionsAttempt(const std::optional<QUuid> &taskID)
{
    // The handle stays until it is replaced: dropping it here would cancel
    // the very task that is finishing.
    if (m_instructionsTaskID == taskID)
        m_instructionsTaskID.reset();
}

vrax::Task<void> AccountSettings::instructionsAttempt(std::shared_ptr<AccountSettings> self)
{
    auto awaitedToken = vrax::currentCancellation();
    const vrax::CancellationToken token = co_await std::move(awaitedToken);
    if (self->m_instructionsAreRetired || !self->m_instructionsReceipt)
        co_return;
    const InstructionsReceipt receipt = *self->m_instructionsReceipt;
    if (!receipt.isCurrent() || token.isCancelled() || self->m_instructionsSave.isWorking())
        co_return;
    const std::optional<QUuid> taskID = self->m_instructionsTaskID;
    const auto stillOurs = [&self, &receipt, &token]() {
        return self->m_instructionsReceipt && self->m_instructionsReceipt->id == receipt.id && receipt.isCurrent()
               && !token.isCancelled();
    };
    {
        ChangeBatch batch(self.get());
        self->m_instructionsReadGeneration = QUuid::createUuid();
        if (self->m_instructions.isLoading()) {
            if (const auto previous = self->m_instructions.carriedValue()) {
                self->m_instructions = LoadState<PersonalInstructions>::loaded(*previous);
                self->notifyChanged();
            }
        }
        self->setIfChanged(self->m_instructionsSave, ActionState::working());
        self->setIfChanged(self->m_instructionsNeedConfirmation, true);
    }

    try {
        std::optional<vrax::UserPreferences> confirmed;
        if (!receipt.wasAccepted) {
            auto awaitedWrite = sendInstructionsRequest(self->m_client, receipt.request);
            const vrax::HTTPResponse reply = co_await std::move(awaitedWrite);
            if (!self->m_instructionsReceipt || self->m_instructionsReceipt->id != receipt.id) {
                self->finishInstructionsAttempt(taskID);
                co_return;
            }
            if (reply.status == 202)
                throw inFlightInstructionsError();
            self->m_instructionsReceipt->wasAccepted = true;
            if (!receipt.isCurrent() || token.isCancelled())
                throw vrax::CancellationError();
            confirmed = decodeInstructions(reply.body);
        }
        if (!confirmed) {
            vrax::RequestSpec readBack;
            readBack.path = instructionsPath;
            readBack.options.maxRetries = 0;
            auto awaitedRead = sendInstructionsRequest(self->m_client, readBack);
            const vrax::HTTPResponse reply = co_await std::move(awaitedRead);
            if (reply.status == 202)
                throw inFlightInstructionsError();
            confirmed = decodeInstructions(reply.body);
            if (!confirmed)
                throw AppError(AppError::Kind::unexpectedResponse, ErrorRecovery::retry(), std::nullopt, std::nullopt,
                               reply.status);
        }
        if (!stillOurs())
            throw vrax::CancellationError();
        ChangeBatch batch(self.get());
        self->applyInstructions(PersonalInstructions::fromPreferences(*confirmed), receipt.intent);
        self->m_instructionsReceipt.reset();
        self->setIfChanged(self->m_instructionsNeedConfirmation, false);
        self->setIfChanged(self->m_instructionsSave, ActionState::done());
        self->finishInstructionsAttempt(taskID);
    } catch (...) {
        self->failInstructionsAttempt(receipt.id, taskID, AppError::fromCurrentException());
    }
}

void AccountSettings::failInstructionsAttempt(const QUuid &receiptID, const std::optional<QUuid> &taskID,
                                              AppError error)
{
    if (!m_instructionsReceipt || m_instructionsReceipt->id != receiptID) {
        finishInstructionsAttempt(taskID);
        return;
    }
    ChangeBatch batch(this);
    if (!m_instructionsReceipt->wasAccepted && instructionsWriteWasRefused(error))
        setIfChanged(m_instructionsNeedConfirmation, false);
    if (error.kind == AppError::Kind::cancelled && m_instructionsNeedConfirmation)
        error = AppError(AppError::Kind::timeout, ErrorRecovery::retry());
    if (error.kind == AppError::Kind::sessionEnded && m_instructionsReceipt->isCurrent())
        reportSessionEnded();
    setIfChanged(m_instructionsSave, ActionState::failed(error));
    finishInstructionsAttempt(taskID);
}

std::function<void()> AccountSettings::instructionsRetry(const QUuid &errorID, ContextTest isCurrent)
{
    if (m_instructionsAreRetired || hasInstructionsWriter() || !m_instructionsReceipt || !isCurrent)
        return {};
    const AppError *error = m_instructionsSave.error();
    if (!error || error->id != errorID || !m_instructionsReceipt->isCurrent() || !isCurrent())
        return {};
    if (!m_instructionsNeedConfirmation && !m_instructionsEditor->intent())
        return {};
    std::weak_ptr<Model> weak = weak_from_this();
    const QUuid receiptID = m_instructionsReceipt->id;
    const quint64 textRevision = m_instructionsEditor->textRevision();
    const quint64 enabledRevision = m_instructionsEditor->enabledRevision();
    return [weak, receiptID, errorID, isCurrent, textRevision, enabledRevision]() {
        auto self = std::static_pointer_cast<AccountSettings>(weak.lock());
        if (!self || !self->instructionsRetryStillApplies(receiptID, errorID, isCurrent, textRevision, enabledRevision))
            return;
        self->m_background.spawn(retryInstructions(weak, receiptID, errorID, isCurrent, textRevision, enabledRevision));
    };
}

bool AccountSettings::instructionsRetryStillApplies(const QUuid &receiptID, const QUuid &errorID,
                                                    const ContextTest &isCurrent, quint64 textRevision,
                                                    quint64 enabledRevision) const
{
    if (!m_instructionsReceipt || m_instructionsReceipt->id != receiptID)
        return false;
    const AppError *error = m_instructionsSave.error();
    if (!error || error->id != errorID || !isCurrent() || !m_instructionsReceipt->isCurrent())
        return false;
    return m_instructionsNeedConfirmation
           || (m_instructionsEditor->textRevision() == textRevision
               && m_instructionsEditor->enabledRevision() == enabledRevision);
}

vrax::Task<void> AccountSettings::retryInstructions(std::weak_ptr<Model> weak, QUuid receiptID, QUuid errorID,
                                                    ContextTest isCurrent, quint64 textRevision,
                                                    quint64 enabledRevision)
{
    auto self = std::static_pointer_cast<AccountSettings>(weak.lock());
    if (!self || !self->instructionsRetryStillApplies(receiptID, errorID, isCurrent, textRevision, enabledRevision))
        co_return;
    if (self->m_instructionsNeedConfirmation) {
        auto awaited = runInstructionsWriter(self);
        co_await std::move(awaited);
        co_return;
    }
    auto awaited = runSaveInstructions(self, isCurrent);
    co_await std::move(awaited);
}

void AccountSettings::dismissInstructionsFailure()
{
    if (m_instructionsAreRetired || hasInstructionsWriter() || m_instructionsSave.isWorking()
        || m_instructionsNeedConfirmation)
        return;
    m_instructionsReceipt.reset();
    setIfChanged(m_instructionsSave, ActionState::idle());
}

void AccountSettings::retireInstructions()
{
    ChangeBatch batch(this);
    m_instructionsAreRetired = true;
    m_instructionsReadGeneration = QUuid::createUuid();
    if (m_instructionsTask.isValid())
        m_instructionsTask.cancel();
    m_instructionsTaskID.reset();
    m_instructionsReceipt.reset();
    setIfChanged(m_instructionsNeedConfirmation, false);
    setIfChanged(m_instructionsSave, ActionState::idle());
}

} // namespace velko
