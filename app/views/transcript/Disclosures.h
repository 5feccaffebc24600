#pragma once

// The agent-detail disclosures of a reply: the tools it used, its reasoning
// and a tool's output. Each starts collapsed; whether it is open is kept by
// the caller (the transcript keeps it across recycled rows).

#include "app/conversations/TranscriptEntry.h"

#include <QtWidgets/QWidget>

#include <functional>

class QToolButton;

namespace velko {

class TranscriptDisclosure : public QWidget
{
    Q_OBJECT
public:
    // `toggled` hears every change of the open state.
    TranscriptDisclosure(const QString &title, bool expanded, std::function<void(bool)> toggled,
                         QWidget *parent = nullptr);

    QToolButton *button() const { return m_button; }
    QWidget *body() const { return m_body; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton *m_button = nullptr;
    QWidget *m_body = nullptr;
    std::function<void(bool)> m_toggled;
};

// "Used 2 tools": one line per call with how it went.
TranscriptDisclosure *makeToolCallsDisclosure(const QList<TranscriptEntry::ToolCall> &calls, bool replySucceeded,
                                              bool expanded, std::function<void(bool)> toggled);
// "Reasoning" (or "Thinking…" while live) with the text.
TranscriptDisclosure *makeReasoningDisclosure(const QString &text, bool isLive, bool expanded,
                                              std::function<void(bool)> toggled);
// "Tool output" with the whole text (scrolling past 280 points) and "Copy Output".
TranscriptDisclosure *makeToolOutputDisclosure(const QString &text, bool expanded, std::function<void(bool)> toggled);

} // namespace velko
