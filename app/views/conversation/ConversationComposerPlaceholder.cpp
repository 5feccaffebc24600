#include "app/views/conversation/ConversationComposerPlaceholder.h"

#include "app/conversations/ConversationModel.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>

namespace velko {

ConversationComposerPlaceholder::ConversationComposerPlaceholder(std::shared_ptr<ConversationModel> model,
                                                                 const QString &agentName, QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_editor(new QPlainTextEdit(this)),
      //: Button
      m_send(new QPushButton(QCoreApplication::translate("ConversationView", "Send"), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    //: Composer placeholder; the argument is the agent's name
    m_editor->setPlaceholderText(QCoreApplication::translate("ConversationView", "Message %1…").arg(agentName));
    ScaledFont::apply(m_editor, TextStyle::body);
    m_editor->setFixedHeight(QFontMetrics(m_editor->font()).lineSpacing() * 3 + 12);
    m_editor->setPlainText(m_model->draftText());
    row->addWidget(m_editor, 1);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this]() {
        if (m_editor->toPlainText() != m_model->draftText())
            m_model->setDraftText(m_editor->toPlainText());
    });
    connect(m_send, &QPushButton::clicked, this, &ConversationComposerPlaceholder::submit);
    connect(m_model.get(), &Model::changed, this, &ConversationComposerPlaceholder::refresh);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ConversationComposerPlaceholder::refresh);
    refresh();
}

void ConversationComposerPlaceholder::submit()
{
    if (m_model->canQueueFollowUp())
        m_model->queueDraftAsFollowUp();
    else
        m_model->send();
}

void ConversationComposerPlaceholder::refresh()
{
    // The model may take the draft (sent, queued, or edited back in).
    if (m_editor->toPlainText() != m_model->draftText())
        m_editor->setPlainText(m_model->draftText());
    m_send->setEnabled(m_model->canQueueFollowUp() || m_model->canSend());
    m_editor->setEnabled(m_model->isComposerEnabled());
}

} // namespace velko
