#pragma once

#include "app/conversations/RunEvent.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"

#include <QtCore/QString>

#include <chrono>
#include <memory>

namespace vrax {
class ClockTimer;
}

namespace velko {

// The text a running reply streams: the visible answer and the agent's
// visible reasoning. Chunks collect in pending buffers and are published
// together at most once every 50 ms, so a fast stream does not redraw the
// transcript for every chunk. Main thread only; make it with makeModel.
class LiveText : public Model
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds publishDelay{50};

    LiveText();
    ~LiveText() override;

    const QString &content() const { return m_content.get(); }
    const QString &thinking() const { return m_thinking.get(); }
    void setContent(const QString &text) { m_content.set(text); }
    void setThinking(const QString &text) { m_thinking.set(text); }

    // Buffers a chunk: content and thinking chunks only. The first chunk
    // after a publish schedules the next one; later chunks do not postpone it.
    void append(const QString &chunk, RunEvent::ChunkKind kind);
    // Publishes the pending text now: one change per text that has any.
    void flush();
    // Empties the published texts; pending chunks stay pending.
    void reset();
    // Cancels the scheduled publish and empties the pending buffers.
    void discardPending();
    // Publishes at once what is pending and cancels the scheduled publish
    // (the end of a run: the last chunks appear without waiting).
    void finish();

    // Shows the whole answer that a completed, failed or finished event
    // carries (its response, or a failure's partial response) when no text
    // has been published; streamed text is never replaced. True when set.
    bool adoptWholeAnswer(const RunEvent &event);

    bool isPublishScheduled() const { return bool(m_flushTimer); }
    const QString &pendingContent() const { return m_pendingContent; }
    const QString &pendingThinking() const { return m_pendingThinking; }

signals:
    void contentChanged();
    void thinkingChanged();

private:
    Observed<QString> m_content{this, &LiveText::contentChanged};
    Observed<QString> m_thinking{this, &LiveText::thinkingChanged};
    QString m_pendingContent;
    QString m_pendingThinking;
    std::unique_ptr<vrax::ClockTimer> m_flushTimer;
};

} // namespace velko
