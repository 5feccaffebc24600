#pragma once

// The bar shown in place of the composer once a conversation has ended and
// settled: when it ended (or "This conversation has ended."), how long
// conversations stay open, and, for a person who may write, "Continue in New
// Conversation", which carries the unsent text over to a new conversation
// with the same agent (or hands queued follow-ups to their recovery).

#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtWidgets/QFrame>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace velko {

class ConversationModel;

class EndedConversationBar : public QFrame
{
    Q_OBJECT

public:
    EndedConversationBar(std::shared_ptr<ConversationModel> model, std::function<QDateTime()> now,
                         QWidget *parent = nullptr);

    QString title() const;
    QString detail() const;
    QPushButton *continueButton() const { return m_continue; }

    // When the conversation ended: its expiry, once past and not overtaken
    // by later activity in the transcript; none otherwise.
    static std::optional<QDateTime> endedAt(const ConversationModel &model, const QDateTime &now);
    static QString titleText(const std::optional<QDateTime> &endedAt, const QDateTime &now);
    static QString detailText(const ConversationModel &model, const std::optional<QDateTime> &endedAt);
    // "2 days and 4 hours": days and hours in wide units, zero units left out.
    static QString openTimeText(qint64 seconds, const QLocale &locale);
    static QString continueTitle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    std::function<QDateTime()> m_now;
    QLabel *m_title;
    QLabel *m_detail;
    QPushButton *m_continue;
};

} // namespace velko
