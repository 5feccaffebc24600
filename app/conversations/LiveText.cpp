#include "app/conversations/LiveText.h"

#include "sdk/core/async/Clock.h"

namespace velko {

LiveText::LiveText() = default;
LiveText::~LiveText() = default;

void LiveText::append(const QString &chunk, RunEvent::ChunkKind kind)
{
    switch (kind) {
    case RunEvent::ChunkKind::content:
        m_pendingContent += chunk;
        break;
    case RunEvent::ChunkKind::thinking:
        m_pendingThinking += chunk;
        break;
    case RunEvent::ChunkKind::toolCall:
    case RunEvent::ChunkKind::other:
        return;
    }
    if (m_flushTimer)
        return;
    // The timer is owned here, so it never fires for a buffer that is gone.
    m_flushTimer = vrax::Clock::current().schedule(vrax::ClockKind::monotonic, publishDelay, [this] {
        m_flushTimer.reset(); // the clock allows a timer to end itself as it fires
        flush();
    });
}

void LiveText::flush()
{
    if (!m_pendingContent.isEmpty()) {
        const QString pending = std::exchange(m_pendingContent, QString());
        m_content.modify([&](QString &text) { text += pending; });
    }
    if (!m_pendingThinking.isEmpty()) {
        const QString pending = std::exchange(m_pendingThinking, QString());
        m_thinking.modify([&](QString &text) { text += pending; });
    }
}

void LiveText::reset()
{
    m_content.set(QString());
    m_thinking.set(QString());
}

void LiveText::discardPending()
{
    m_flushTimer.reset();
    m_pendingContent.clear();
    m_pendingThinking.clear();
}

void LiveText::finish()
{
    m_flushTimer.reset();
    flush();
}

bool LiveText::adoptWholeAnswer(const RunEvent &event)
{
    std::optional<QString> answer;
    if (const auto *completed = event.getIf<RunEvent::Completed>()) {
        answer = completed->response;
    } else if (const auto *failed = event.getIf<RunEvent::Failed>()) {
        answer = failed->failure.details.partialResponse;
    } else if (const auto *done = event.getIf<RunEvent::Done>()) {
        answer = done->response;
        if (!answer && done->failure)
            answer = done->failure->details.partialResponse;
    }
    if (!answer || answer->isEmpty() || !content().isEmpty())
        return false;
    return m_content.set(*answer);
}

} // namespace velko
