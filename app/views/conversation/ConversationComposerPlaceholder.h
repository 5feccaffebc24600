#pragma once

// A plain stand-in for the composer until the composer view takes its place:
// a text field bound to the model's draft and a Send button that sends, or
// queues the draft as a follow-up while a run works.

#include <QtWidgets/QWidget>

#include <memory>

class QPlainTextEdit;
class QPushButton;

namespace velko {

class ConversationModel;

class ConversationComposerPlaceholder : public QWidget
{
    Q_OBJECT

public:
    ConversationComposerPlaceholder(std::shared_ptr<ConversationModel> model, const QString &agentName,
                                    QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *sendButton() const { return m_send; }
    void submit();

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    QPlainTextEdit *m_editor;
    QPushButton *m_send;
};

} // namespace velko
