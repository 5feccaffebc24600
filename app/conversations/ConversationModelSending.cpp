// The send road of a conversation: the outbox, the delivery of one message
// (creating the conversation first when it is still a draft), the reactions
// to a failed send with its automatic retries, and the composer's operations.

#include "app/conversations/ConversationModel.h"
#include "app/conversations/ConversationModelTasks.h"
#include "app/conversations/ConversationReactions.h"
#include "app/conversations/ConversationSharing.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/ConversationFollowUpQueue.h"
#include "app/conversations/LiveText.h"
#include "app/conversations/RunQueuePosition.h"
#include "app/files/ConversationFiles.h"
#include "app/files/WorkspaceFiles.h"
#include "app/foundation/service/AppRequests.h"
#include "app/foundation/service/ConnectivityMonitor.h"
#include "app/foundation/service/RequestHelper.h"
#include "app/foundation/text/DateText.h"
#include "sdk/core/Formats.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/schema/types/CancelRunResponse.h"
#include "sdk/schema/types/CreateSessionRequest.h"
#include "sdk/schema/types/RespondToRunRequest.h"
#include "sdk/schema/types/RunApproveRequest.h"
#include "sdk/schema/types/SendSessionMessageRequest.h"
#include "sdk/schema/types/SendSessionMessageResponse.h"
#include "sdk/schema/types/Session.h"

#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>

#include <chrono>

namespace velko {

namespace {

Q_LOGGING_CATEGORY(conversationOutboxLog, "ai.velko.mac.conversation.outbox")

QDateTime wallNow()
{
    return vrax::Clock::current().wallNow();
}

// Every outbox delivery holds the model strongly: a message on its way is
// carried to its end (or to its teardown).
vrax::Task<> runDelivery(std::shared_ptr<ConversationModel> self, QUuid id);

} // namespace

vrax::RequestSpec ConversationModel::messagePost(const QString &sessionId, const QByteArray &body, const QString &key)
{
    return conversationIdempotentPost(QStringLiteral("/api/v1/sessions/") + vrax::VRAXClient::pathSegment(sessionId)
                                          + QStringLiteral("/messages"),
                                      body, key);
}

vrax::RequestSpec ConversationModel::decisionPost(const QString &runId, const QString &action,
                                                  const std::optional<QByteArray> &body, const QString &key)
{
    return conversationIdempotentPost(QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId)
                                          + QStringLiteral("/") + action,
                                      body, key);
}

namespace {

vrax::Task<> runDelivery(std::shared_ptr<ConversationModel> self, QUuid id)
{
    co_await ConversationModelTasks::deliver(std::move(self), id);
}

} // namespace

OutgoingMessage *ConversationModel::findOutgoing(const QUuid &id)
{
    const auto &list = m_outbox.get();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id)
            return const_cast<OutgoingMessage *>(&list.at(i));
    }
    return nullptr;
}

void ConversationModel::updateOutgoing(const QUuid &id, const std::function<void(OutgoingMessage &)> &change)
{
    m_outbox.modify([&](QList<OutgoingMessage> &list) {
        for (auto &message : list) {
            if (message.id == id)
                change(message);
        }
    });
}

void ConversationModel::enqueue(const QString &text, const QList<TranscriptEntry::Attachment> &attachments)
{
    if (m_isTornDown)
        return;
    OutgoingMessage message = OutgoingMessage::make(text, attachments);
    {
        ChangeBatch batch(this);
        m_lastOutcome.set(std::nullopt);
        m_lastOutcomeRunId.reset();
        m_actionError.set(std::nullopt);
        m_outbox.modify([&](QList<OutgoingMessage> &list) { list.append(message); });
    }
    startDelivery(message.id);
}

void ConversationModel::startDelivery(const QUuid &id)
{
    trackActionTask(spawnStrong(this, &runDelivery, id));
}

vrax::Task<> ConversationModelTasks::deliver(std::shared_ptr<ConversationModel> self, QUuid id)
{
    if (self->m_isTornDown || !self->findOutgoing(id))
        co_return;
    if (self->m_connectivity && !self->m_connectivity->isOnline()) {
        self->updateOutgoing(id, [](OutgoingMessage &m) { m.state = OutgoingMessage::State::WaitingForConnection{}; });
        co_return;
    }
    self->updateOutgoing(id, [](OutgoingMessage &m) { m.state = OutgoingMessage::State::Sending{}; });
    self->stopSessionWatch();

    std::optional<AppError> failure;
    std::optional<QString> runId;
    QByteArray body;
    {
        OutgoingMessage *message = self->findOutgoing(id);
        if (message->encodedMessageBody) {
            body = *message->encodedMessageBody;
        } else {
            vrax::SendSessionMessageRequest request;
            request.content = message->text;
            if (!message->attachments.isEmpty()) {
                QList<QString> ids;
                for (const auto &attachment : message->attachments)
                    ids.append(attachment.id);
                request.fileIds = ids;
            }
            try {
                body = encodeConversationBody(self->m_client, request);
                self->updateOutgoing(id, [&body](OutgoingMessage &m) { m.encodedMessageBody = body; });
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
        }
    }

    if (!failure) {
        std::optional<QString> sessionId;
        try {
            QString created = co_await self->ensureSession();
            sessionId = created;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        if (self->m_isTornDown)
            co_return;
        if (!self->findOutgoing(id))
            co_return;

        if (!failure && self->findOutgoing(id)->requiresFreshRetryPreflight) {
            bool reloaded = false;
            try {
                reloaded = co_await self->reload(true);
            } catch (...) {
                reloaded = false;
            }
            if (self->m_isTornDown || !self->findOutgoing(id))
                co_return;
            const bool free = !self->m_live.get() || self->m_live.get()->hasEnded();
            if (!reloaded || !self->m_canWrite || self->m_isEnded || !free) {
                self->updateOutgoing(id, [](OutgoingMessage &m) {
                    m.state =
                        OutgoingMessage::State::Failed{AppError(AppError::Kind::conflict, ErrorRecovery::retry())};
                });
                co_return;
            }
        }

        if (!failure) {
            if (self->m_isTornDown || !self->m_canWrite)
                co_return;
            const QString key = self->findOutgoing(id)->requestKey;
            // The message is on disk, under this key and body, before its post leaves.
            self->persistOutbox();
            try {
                vrax::SendSessionMessageResponse reply = co_await sendDecoding<vrax::SendSessionMessageResponse>(
                    self->m_client, ConversationModel::messagePost(*sessionId, body, key));
                runId = reply.runId;
            } catch (...) {
                failure = AppError::fromCurrentException();
            }
        }
    }

    if (self->m_isTornDown)
        co_return;
    if (runId) {
        const OutgoingMessage *message = self->findOutgoing(id);
        if (message)
            self->acceptMessage(*message, *runId);
        co_return;
    }

    // Failure.
    AppError error = *failure;
    const bool beforeConversation = !self->m_sessionId.get().has_value();
    self->updateOutgoing(
        id, [beforeConversation](OutgoingMessage &m) { m.failedWhileCreatingSession = beforeConversation; });
    if (error.kind == AppError::Kind::invalidInput && self->m_sessionId.get()) {
        const bool notActive = ConversationModel::sessionNotActive(error);
        co_await self->refreshLifetime(notActive);
        if (self->m_isTornDown)
            co_return;
        if (notActive)
            self->m_isEnded.set(true);
        if (self->m_isEnded)
            error = AppError(AppError::Kind::conversationEnded, ErrorRecovery::none(), error.detail,
                             error.correlationId, error.status, error.code);
    }
    self->handleSendFailure(error, id);
    self->watchSession();
}

vrax::Task<QString> ConversationModel::ensureSession()
{
    if (m_sessionId.get())
        co_return *m_sessionId.get();
    if (!m_sessionCreationBody) {
        vrax::CreateSessionRequest request;
        request.agentId = m_agentId;
        if (m_draftProjectId.get())
            request.metadata =
                vrax::JSONObject{{QStringLiteral("project_id"), vrax::JSONValue(*m_draftProjectId.get())}};
        m_sessionCreationBody = encodeConversationBody(m_client, request);
    }
    // What creating the conversation again takes is on disk before the creation leaves.
    persistOutbox();
    const vrax::RequestSpec spec = conversationIdempotentPost(QStringLiteral("/api/v1/sessions"), m_sessionCreationBody,
                                                              vrax::uuidString(m_sessionCreationKey));
    vrax::Session session = co_await sendDecoding<vrax::Session>(m_client, spec);
    if (m_isTornDown)
        throw AppError(AppError::Kind::cancelled, ErrorRecovery::none());
    if (!m_sessionId.get())
        applyCreatedSession(session);
    co_return *m_sessionId.get();
}

void ConversationModel::applyCreatedSession(const vrax::Session &session)
{
    const ConversationStatus status = ConversationStatus::fromWire(session.status.rawValue());
    {
        ChangeBatch batch(this);
        m_sessionId.set(session.sessionId);
        m_lifetime.set(
            ConversationLifetime{status, parseISO8601Date(session.createdAt), parseISO8601Date(session.expiresAt)});
        m_isEnded.set(!(status.is(ConversationStatusKind::active) || status.is(ConversationStatusKind::expired)));
        if (!m_activity->sessionId()) {
            m_activity->setSessionId(session.sessionId);
            m_activity->refresh();
        }
        if (!m_reactions->sessionId())
            m_reactions->setSessionId(session.sessionId);
        m_sharing->setSessionId(session.sessionId);
        // The files model reads the artifacts of the conversation it names;
        // it loads them when a view asks.
        if (files && !files->sessionId)
            files->sessionId = session.sessionId;
        attachFollowUpQueue();
    }
    persistOutbox();
    if (onSessionCreated)
        onSessionCreated(ConversationSummary::fromCreatedSession(session, std::nullopt, wallNow()));
}

void ConversationModel::acceptMessage(const OutgoingMessage &message, const QString &runId)
{
    const OutgoingMessage accepted = message;
    const QString sessionId = m_sessionId.get().value_or(QString());
    {
        ChangeBatch batch(this);
        m_outbox.modify([&](QList<OutgoingMessage> &list) {
            list.removeIf([&](const OutgoingMessage &m) { return m.id == accepted.id; });
        });
        m_lastSent = ConversationSentMessage{accepted.text, accepted.attachments};
        appendLocalUserEntry(accepted.text, accepted.attachments, runId);
        if (!m_live.get() || m_live.get()->runId != runId) {
            LiveRun run = LiveRun::started(runId, RunStatusValue(RunStatusValue::Kind::queued));
            writeLive(run);
            m_liveText->reset();
            openRunStream(runId);
        }
    }
    if (onActivity)
        onActivity(sessionId, accepted.text, accepted.text);
    if (onMessageSent && !m_isTornDown)
        onMessageSent(sessionId);
}

void ConversationModel::appendLocalUserEntry(const QString &text, const QList<TranscriptEntry::Attachment> &attachments,
                                             const QString &runId)
{
    if (const auto entries = transcriptEntries()) {
        for (const auto &entry : *entries) {
            if (entry.role.is(TranscriptRoleKind::user) && entry.runId == runId)
                return; // the platform's transcript shows it already
        }
    }
    TranscriptEntry entry;
    entry.id = QStringLiteral("local-") + runId;
    entry.role = TranscriptEntry::Role(TranscriptRoleKind::user);
    entry.text = text;
    entry.runId = runId;
    entry.timestamp = wallNow();
    entry.attachments = attachments;
    entry.isLocal = true;
    appendLocalEntry(entry);
}

void ConversationModel::appendLocalEntry(const TranscriptEntry &entry)
{
    QList<TranscriptEntry> entries = transcriptEntries().value_or(QList<TranscriptEntry>());
    entries.append(entry);
    setTranscript(Transcript::loaded(std::move(entries)));
}

// --- Failures and retries ---------------------------------------------------------------

bool ConversationModel::sessionNotActive(const AppError &error)
{
    return error.code == QStringLiteral("SESSION_NOT_ACTIVE")
           || (error.status == 422 && error.detail == QStringLiteral("Session is not active"));
}

void ConversationModel::handleSendFailure(const AppError &error, const QUuid &messageID)
{
    if (!findOutgoing(messageID))
        return;
    const bool online = !m_connectivity || m_connectivity->isOnline();
    const QDateTime now = wallNow();
    updateOutgoing(messageID, [&](OutgoingMessage &m) { m.recordFailure(error, online, now); });
    const OutgoingMessage *message = findOutgoing(messageID);
    if (const auto *retrying = message->state.getIf<OutgoingMessage::State::Retrying>()) {
        scheduleRetry(messageID, std::max<qint64>(0, now.secsTo(retrying->at)));
        return;
    }
    if (error.kind == AppError::Kind::sessionEnded) {
        if (onSessionEnded)
            onSessionEnded();
    } else if (error.kind == AppError::Kind::notFound) {
        if (m_sessionId.get() && onSessionMissing)
            onSessionMissing(*m_sessionId.get());
    }
}

void ConversationModel::scheduleRetry(const QUuid &messageID, qint64 seconds)
{
    m_retryTasks.erase(messageID);
    m_retryTasks[messageID] = spawnWeak(this, &ConversationModelTasks::retryAfter, messageID, seconds);
}

vrax::Task<> ConversationModelTasks::retryAfter(WeakModel<ConversationModel> self, QUuid id, qint64 seconds)
{
    co_await vrax::sleep(std::chrono::seconds(seconds));
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    // This task's handle moves to the action tasks: it stays cancellable by
    // the teardown while it carries the delivery.
    auto it = model->m_retryTasks.find(id);
    if (it != model->m_retryTasks.end()) {
        model->m_actionTasks.push_back(std::move(it->second));
        model->m_retryTasks.erase(it);
    }
    co_await deliver(std::move(model), id);
}

void ConversationModel::retryMessage(const QUuid &requested)
{
    // A copy: callers pass the id of a message in the outbox this replaces.
    const QUuid messageID = requested;
    if (!m_canWrite || m_isTornDown || m_isEnded)
        return;
    const OutgoingMessage *message = findOutgoing(messageID);
    if (!message)
        return;
    const auto *failed = message->state.getIf<OutgoingMessage::State::Failed>();
    if (failed) {
        const auto recovery = failed->error.recovery.kind();
        const bool retryable = recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter
                               || failed->error.kind == AppError::Kind::mfaRequired;
        if (!retryable)
            return;
    } else if (!message->state.is<OutgoingMessage::State::Retrying>()) {
        return;
    }
    m_retryTasks.erase(messageID);
    const bool freshKey = failed && failed->error.needsFreshIdempotencyKey();
    const bool creationFailed = message->failedWhileCreatingSession && !m_sessionId.get();
    if (freshKey && creationFailed)
        m_sessionCreationKey = QUuid::createUuid();
    updateOutgoing(messageID, [&](OutgoingMessage &m) {
        if (freshKey && !creationFailed) {
            m.requestKey = conversationWriteKey();
            m.requiresFreshRetryPreflight = true;
        }
        m.state = OutgoingMessage::State::Sending{};
        m.automaticRetries = 0;
    });
    startDelivery(messageID);
}

void ConversationModel::editFailedMessage(const QUuid &messageID)
{
    const OutgoingMessage *found = findOutgoing(messageID);
    if (!found)
        return;
    const OutgoingMessage message = *found;
    m_retryTasks.erase(messageID);
    ChangeBatch batch(this);
    m_outbox.modify([&](QList<OutgoingMessage> &list) {
        list.removeIf([&](const OutgoingMessage &m) { return m.id == messageID; });
    });
    const QString draft = m_draftText;
    setDraftText(draft.isEmpty() ? message.text : message.text + QStringLiteral("\n\n") + draft);
    // The message's files are on the platform already: they come back as
    // uploaded attachments, in their order, before what the draft holds.
    if (!message.attachments.isEmpty()) {
        QList<DraftAttachment> restored;
        for (const auto &attachment : message.attachments)
            restored.append(DraftAttachment::uploadedFile(attachment));
        m_attachmentStore->setDraftAttachments(restored + m_attachmentStore->draftAttachments());
    }
}

// --- The composer -------------------------------------------------------------------------

void ConversationModel::send()
{
    const QString text = m_draftText.get().trimmed();
    if (!canSend())
        return;
    if (isAwaitingAnswer()) {
        if (text.isEmpty())
            return;
        setDraftText(QString());
        answerQuestion(text);
        return;
    }
    const QList<TranscriptEntry::Attachment> attachments = uploadedAttachments(m_attachmentStore->draftAttachments());
    if (text.isEmpty() && attachments.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('@')) && routeMention) {
        const QList<DraftAttachment> handed = m_attachmentStore->draftAttachments();
        const MentionRouting routing = routeMention(text, handed);
        if (m_isTornDown)
            return;
        if (routing.kind == MentionRouting::Kind::routed) {
            ChangeBatch batch(this);
            m_mentionRefusal.set(std::nullopt);
            // An edit made meanwhile is kept, and so is an attachment added meanwhile.
            if (m_draftText.get().trimmed() == text)
                setDraftText(QString());
            QSet<QUuid> handedIDs;
            for (const auto &attachment : handed)
                handedIDs.insert(attachment.id);
            QList<DraftAttachment> kept = m_attachmentStore->draftAttachments();
            kept.removeIf([&handedIDs](const DraftAttachment &a) { return handedIDs.contains(a.id); });
            m_attachmentStore->setDraftAttachments(kept);
            return;
        }
        if (routing.kind == MentionRouting::Kind::refused) {
            m_mentionRefusal.set(routing.refusal);
            return;
        }
    }
    {
        ChangeBatch batch(this);
        setDraftText(QString());
        m_attachmentStore->setDraftAttachments({});
    }
    enqueue(text, attachments);
}

void ConversationModel::attachWorkspaceFiles(const QList<WorkspaceFileItem> &items, const WorkspaceFiles &files)
{
    if (m_isTornDown || !m_canWrite || m_isEnded
        || (m_live.get() && m_live.get()->status.is(RunStatusValue::Kind::awaitingInput)) || !m_canReadFiles
        || !m_workspaceID || m_workspaceID->isEmpty() || *m_workspaceID != files.workspaceID() || !files.isUsable())
        return;
    QList<DraftAttachment> attachments = m_attachmentStore->draftAttachments();
    for (const WorkspaceFileItem &item : items) {
        if (!files.isAvailable(item))
            continue; // no longer listed as it was chosen, or known to be gone
        const bool attached = std::any_of(attachments.cbegin(), attachments.cend(), [&item](const DraftAttachment &a) {
            return a.isUploaded() && a.fileId() == item.id();
        });
        if (attached)
            continue;
        DraftAttachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.filename = item.info.name;
        attachment.mimeType = item.info.mimeType;
        attachment.sizeBytes = item.info.sizeBytes.value_or(0);
        attachment.state = DraftAttachment::State::uploaded(item.id());
        attachments.append(std::move(attachment));
    }
    m_attachmentStore->setDraftAttachments(std::move(attachments));
}

void ConversationModel::cancelRun()
{
    if (!canCancelRun())
        return;
    const QString runId = m_live.get()->runId;
    modifyLive([](LiveRun &run) { run.isCancelling = true; });
    trackActionTask(spawnWeak(this, &ConversationModelTasks::cancel, runId, conversationWriteKey()));
}

vrax::Task<> ConversationModelTasks::cancel(WeakModel<ConversationModel> self, QString runId, QString key)
{
    std::optional<vrax::CancelRunResponse> reply;
    std::optional<AppError> failure;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        const vrax::VRAXClient client = model->m_client;
        model.reset();
        try {
            vrax::CancelRunResponse r = co_await sendDecoding<vrax::CancelRunResponse>(
                client,
                conversationIdempotentPost(QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId)
                                               + QStringLiteral("/cancel"),
                                           std::nullopt, key));
            reply = r;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
    }
    auto model = self.lock();
    if (!model || model->m_isTornDown)
        co_return;
    if (reply) {
        if (!reply->cancelled || !model->m_connection->is<StreamConnection::Live>())
            model->verifyLiveRun(runId);
        co_return;
    }
    if (model->m_live.get() && model->m_live.get()->runId == runId)
        model->modifyLive([](LiveRun &run) { run.isCancelling = false; });
    if (failure->kind == AppError::Kind::unexpectedResponse)
        model->verifyLiveRun(runId);
    else
        model->reportActionError(*failure);
}

void ConversationModel::allowPendingApproval(const std::optional<QString> &note)
{
    if (!canAllowPendingApproval())
        return;
    if (approvalOptions().contains(ApprovalDecisionOption::allowOnce)) {
        // The machine offers its own "allow once": decided as that option.
        beginApprovalReview(
            ApprovalReviewRequest::Kind(ApprovalReviewRequest::Kind::MachineOption{ApprovalDecisionOption::allowOnce}));
        if (m_approvalReview.get())
            submitApprovalReview(*m_approvalReview.get(), note.value_or(QString()));
        return;
    }
    if (!m_live.get()->pending || !m_live.get()->pending->is<PendingDecision::Approval>())
        return;
    const QString runId = m_live.get()->runId;
    const QString trimmedNote = note.value_or(QString()).trimmed();
    if (trimmedNote.size() > maxApprovalNoteLength) {
        // The note is refused out loud; the person's text stays where it is.
        reportActionError(AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                                   QStringLiteral("The note is longer than %1 characters").arg(maxApprovalNoteLength)));
        return;
    }
    std::optional<QByteArray> body;
    if (!trimmedNote.isEmpty()) {
        vrax::RunApproveRequest request;
        request.response = trimmedNote;
        try {
            body = encodeConversationBody(m_client, request);
        } catch (const AppError &error) {
            reportActionError(error);
            return;
        }
    }
    if (m_isTornDown || !m_canWrite || !m_live.get() || m_live.get()->runId != runId
        || !canSubmitDecision(QStringLiteral("approve")))
        return;
    DecisionRequest request = makeDecisionRequest(QStringLiteral("approve"), body);
    request.onSuccess = [](ConversationModel &model) { finishDecision(model, RunStatusValue::Kind::running); };
    submitDecision(std::move(request));
}

void ConversationModel::resumeRun()
{
    if (!canResumeRun() || m_unresolvedDecisionRecovery)
        return;
    if (m_isTornDown || !m_canWrite || !canSubmitDecision(QStringLiteral("resume")))
        return;
    DecisionRequest request = makeDecisionRequest(QStringLiteral("resume"), std::nullopt);
    request.onSuccess = [](ConversationModel &model) { finishDecision(model, RunStatusValue::Kind::queued); };
    submitDecision(std::move(request));
}

void ConversationModel::continueInNewConversation()
{
    // Queued follow-ups of an ended conversation are recovered as a whole by
    // the workspace session; the draft and the outbox wait until they are.
    if (m_isEnded && m_followUpQueue && !m_followUpQueue->messages().isEmpty()) {
        recoverQueuedMessages();
        return;
    }
    if (!m_canWrite || m_isTornDown)
        return;
    const QList<QString> texts = unsentTexts();
    {
        ChangeBatch batch(this);
        for (const auto &message : m_outbox.get()) {
            if (!message.state.is<OutgoingMessage::State::Sending>())
                m_retryTasks.erase(message.id);
        }
        m_outbox.modify([](QList<OutgoingMessage> &list) {
            list.removeIf([](const OutgoingMessage &m) { return !m.state.is<OutgoingMessage::State::Sending>(); });
        });
        m_recoveredDecisionAnswers.set(QList<RecoveredDecisionAnswer>());
        m_explicitlyRestoredDecisionDrafts.clear();
        setDraftText(QString());
    }
    if (onContinueInNewConversation)
        onContinueInNewConversation(texts.join(QStringLiteral("\n\n")));
}

void ConversationModel::followRun(const QString &runId)
{
    if (m_isTornDown || (m_live.get() && m_live.get()->runId == runId))
        return;
    if (m_live.get()) {
        m_pendingFollowRunId = runId;
        return;
    }
    startFollowingRun(runId);
}

void ConversationModel::startFollowingRun(const QString &runId)
{
    ChangeBatch batch(this);
    m_lastOutcome.set(std::nullopt);
    m_lastOutcomeRunId.reset();
    writeLive(LiveRun::started(runId, RunStatusValue(RunStatusValue::Kind::queued)));
    openRunStream(runId);
}

vrax::Task<QByteArray> ConversationModel::exportConversation(ExportFormat format)
{
    if (!m_sessionId.get())
        throw AppError(AppError::Kind::notFound, ErrorRecovery::none());
    auto self = weakSelf();
    const vrax::VRAXClient client = m_client;
    const vrax::RequestSpec spec = conversationExportRequest(*m_sessionId.get(), exportFormatRaw(format));
    std::optional<AppError> failure;
    QByteArray bytes;
    try {
        vrax::HTTPResponse reply = co_await sendRetryingInFlight(client, spec);
        bytes = reply.body;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (failure) {
        auto model = self.lock();
        if (failure->kind == AppError::Kind::sessionEnded && model && !model->m_isTornDown && model->onSessionEnded)
            model->onSessionEnded();
        throw *failure;
    }
    co_return bytes;
}

// --- Answers and hand-overs -----------------------------------------------------------------

void ConversationModel::answerQuestion(const QString &text)
{
    if (!m_live.get())
        return;
    const QString runId = m_live.get()->runId;
    std::optional<QByteArray> body;
    std::optional<AppError> encodingFailure;
    try {
        body = encodeConversationBody(m_client, vrax::RespondToRunRequest{text});
    } catch (const AppError &error) {
        encodingFailure = error;
    }
    std::optional<TranscriptEntry::Question> question;
    if (m_live.get()->pending) {
        if (const auto *asked = m_live.get()->pending->getIf<PendingDecision::Question>()) {
            if (asked->text && !asked->text->isEmpty())
                question = TranscriptEntry::Question{*asked->text, asked->options, text};
        }
    }
    if (m_isTornDown || !m_canWrite || !m_live.get() || m_live.get()->runId != runId
        || !canSubmitDecision(QStringLiteral("respond")))
        return;
    if (encodingFailure) {
        // An answer that cannot be written is never sent without its words:
        // the text goes back into the draft and the failure is shown.
        restoreDraft(text);
        reportActionError(*encodingFailure);
        return;
    }
    DecisionRequest request = makeDecisionRequest(QStringLiteral("respond"), body);
    request.restoreOnFailure = text;
    request.onAccepted = [runId, text, question](ConversationModel &model) {
        TranscriptEntry entry;
        entry.id = QStringLiteral("local-") + runId + QStringLiteral("-answer-") + conversationWriteKey();
        entry.role = TranscriptEntry::Role(TranscriptRoleKind::user);
        entry.text = text;
        entry.runId = runId;
        entry.timestamp = wallNow();
        entry.isLocal = true;
        entry.localQuestion = question;
        model.appendLocalEntry(entry);
    };
    request.onSuccess = [](ConversationModel &model) { finishDecision(model, RunStatusValue::Kind::queued); };
    submitDecision(std::move(request));
}

void ConversationModel::restoreDraft(const QString &text, const QList<DraftAttachment> &attachments)
{
    if (m_isTornDown)
        return;
    ChangeBatch batch(this);
    if (!attachments.isEmpty())
        m_attachmentStore->restore(attachments);
    const QString current = m_draftText;
    if (current.isEmpty())
        setDraftText(text);
    else if (!text.isEmpty())
        setDraftText(text + QStringLiteral("\n\n") + current);
}

void ConversationModel::adoptOutbox(const QList<OutgoingMessage> &messages)
{
    m_outbox.modify([&](QList<OutgoingMessage> &list) {
        for (OutgoingMessage message : messages) {
            const bool held =
                std::any_of(list.cbegin(), list.cend(), [&](const OutgoingMessage &m) { return m.id == message.id; });
            if (held)
                continue;
            // Whether it arrived is unknown: it waits for the person's retry,
            // under its kept body and key, rather than being posted by two models.
            if (message.state.is<OutgoingMessage::State::Sending>())
                message.state =
                    OutgoingMessage::State::Failed{AppError(AppError::Kind::cancelled, ErrorRecovery::retry())};
            list.append(message);
        }
    });
}

// --- The outbox on disk ---------------------------------------------------------------------

std::optional<QString> ConversationModel::defaultOutboxDirectory()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/ai.velko.mac/Outboxes");
}

QList<ConversationOutboxFile::Contents>
ConversationModel::storedOutboxes(const QString &directory, const QString &principalID, const QString &workspaceID)
{
    if (directory.isEmpty() || principalID.isEmpty())
        return {};
    return ConversationOutboxFile::readFolder(
        ConversationOutboxFile::folder(directory, QStringLiteral("person:") + principalID, workspaceID));
}

std::optional<QString> ConversationModel::outboxFilePath() const
{
    return m_outboxPath;
}

void ConversationModel::persistOutbox()
{
    if (!m_outboxFolder || m_isTornDown)
        return;
    const QList<OutgoingMessage> &messages = m_outbox.get();
    if (messages.isEmpty()) {
        if (m_outboxPath)
            ConversationOutboxFile::remove(*m_outboxPath);
        m_outboxPath.reset();
        m_outboxWritten.clear();
        return;
    }
    ConversationOutboxFile::Contents contents;
    contents.sessionId = m_sessionId.get();
    contents.draftID = m_outboxDraftID;
    contents.agentId = m_agentId;
    contents.projectId = m_draftProjectId.get();
    contents.sessionCreationKey = m_sessionCreationKey;
    contents.sessionCreationBody = m_sessionCreationBody;
    contents.messages = messages;
    const QString path = contents.sessionId ? ConversationOutboxFile::sessionPath(*m_outboxFolder, *contents.sessionId)
                                            : ConversationOutboxFile::draftPath(*m_outboxFolder, m_outboxDraftID);
    QByteArray bytes;
    try {
        bytes = ConversationOutboxFile::encode(contents);
        // States and retry counts are not kept: what a restart needs is unchanged.
        if (m_outboxPath == path && bytes == m_outboxWritten)
            return;
        ConversationOutboxFile::write(bytes, path);
    } catch (const std::exception &) {
        // The message still goes out; only a crash before its answer would lose it now.
        qCWarning(conversationOutboxLog) << "the outbox could not be written; messages:" << messages.size();
        return;
    }
    // The conversation was created: its draft's file gives way to the conversation's.
    if (m_outboxPath && *m_outboxPath != path)
        ConversationOutboxFile::remove(*m_outboxPath);
    m_outboxPath = path;
    m_outboxWritten = bytes;
}

void ConversationModel::restoreStoredOutbox(const QString &path)
{
    std::optional<ConversationOutboxFile::Contents> stored;
    try {
        stored = ConversationOutboxFile::read(path);
    } catch (const std::exception &) {
        // Never overwritten by this model's outbox: set aside for whoever looks.
        qCWarning(conversationOutboxLog) << "an outbox file could not be read and is set aside";
        QFile::rename(path, path + QStringLiteral(".unreadable-") + vrax::uuidString(QUuid::createUuid()));
        return;
    }
    if (!stored || stored->messages.isEmpty())
        return;
    m_outboxPath = path;
    adoptOutbox(stored->messages);
}

void ConversationModel::restoreStoredDraft(const ConversationOutboxFile::Contents &stored)
{
    if (m_isTornDown || m_sessionId.get() || stored.sessionId)
        return;
    m_outboxDraftID = stored.draftID;
    m_sessionCreationKey = stored.sessionCreationKey;
    m_sessionCreationBody = stored.sessionCreationBody;
    m_draftProjectId.set(stored.projectId);
    if (m_outboxFolder)
        m_outboxPath = ConversationOutboxFile::draftPath(*m_outboxFolder, m_outboxDraftID);
    adoptOutbox(stored.messages);
}

void ConversationModel::startQueuePositionPolling(const QString &runId)
{
    m_queueTask = spawnWeak(this, &ConversationModelTasks::pollQueuePosition, runId);
}

vrax::Task<> ConversationModelTasks::pollQueuePosition(WeakModel<ConversationModel> self, QString runId)
{
    // Reads the run's place in the platform's queue while it waits there; the
    // live-run handler cancels this once it leaves. Nothing here is shown as
    // an error: the position stays as last read.
    qint64 waitSeconds = ConversationModel::queuePositionPollSeconds;
    std::optional<vrax::VRAXClient> client;
    {
        auto model = self.lock();
        if (!model)
            co_return;
        client = model->m_client;
    }
    for (;;) {
        {
            auto model = self.lock();
            if (!model || model->m_isTornDown || !model->m_live.get() || model->m_live.get()->runId != runId
                || !model->m_live.get()->status.is(RunStatusValue::Kind::queued))
                co_return;
        }
        vrax::RequestSpec spec;
        spec.path =
            QStringLiteral("/api/v1/runs/") + vrax::VRAXClient::pathSegment(runId) + QStringLiteral("/queue-position");
        std::optional<RunQueuePosition> reply;
        std::optional<AppError> failure;
        try {
            RunQueuePosition read = co_await sendDecoding<RunQueuePosition>(*client, spec);
            reply = read;
        } catch (...) {
            failure = AppError::fromCurrentException();
        }
        auto model = self.lock();
        if (!model || model->m_isTornDown)
            co_return;
        if (reply) {
            if (!model->m_live.get() || model->m_live.get()->runId != runId)
                co_return;
            if (model->m_live.get()->queuePosition != reply->queuePosition)
                model->modifyLive([&reply](LiveRun &run) { run.queuePosition = reply->queuePosition; });
            waitSeconds = ConversationModel::queuePositionPollSeconds;
        } else {
            switch (failure->kind) {
            case AppError::Kind::sessionEnded:
                if (model->onSessionEnded)
                    model->onSessionEnded();
                co_return;
            case AppError::Kind::notFound:
            case AppError::Kind::cancelled:
                co_return;
            case AppError::Kind::rateLimited:
                if (failure->recovery.kind() == ErrorRecovery::Kind::retryAfter)
                    waitSeconds = std::max<qint64>(failure->recovery.seconds(), 1);
                break;
            default:
                break;
            }
        }
        model.reset();
        co_await vrax::sleep(std::chrono::seconds(waitSeconds), vrax::ClockKind::continuous);
    }
}

} // namespace velko
