#include "app/views/company/CompanyStarterPrompts.h"

#include "app/conversations/ConversationModel.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

CompanyStarterPrompts::CompanyStarterPrompts(std::shared_ptr<ConversationModel> model, std::function<void()> focus,
                                             QWidget *parent)
    : QWidget(parent), m_model(std::move(model)), m_focus(std::move(focus))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    struct Prompt
    {
        QString title;
        bool completes; // ends in ": " for the person to finish
    };
    const QList<Prompt> prompts{
        //: Starter prompt for the company's Chief of Staff
        {QCoreApplication::translate("CompanyStarterPrompts", "How is the company doing?"), false},
        //: Starter prompt for the company's Chief of Staff; the person completes it after a colon
        {QCoreApplication::translate("CompanyStarterPrompts", "Change what the company does"), true},
        //: Starter prompt for the company's Chief of Staff; the person completes it after a colon
        {QCoreApplication::translate("CompanyStarterPrompts", "Give the team a one-off task"), true},
    };
    for (const Prompt &prompt : prompts) {
        auto *button = new QPushButton(prompt.title, this);
        ScaledFont::apply(button, TextStyle::callout);
        const QString text = prompt.completes ? prompt.title + QStringLiteral(": ") : prompt.title;
        connect(button, &QPushButton::clicked, this, [this, text] { insert(text); });
        column->addWidget(button, 0, Qt::AlignHCenter);
        m_buttons.append(button);
    }
    connect(m_model.get(), &Model::changed, this, &CompanyStarterPrompts::refresh);
    refresh();
}

void CompanyStarterPrompts::refresh()
{
    setEnabled(m_model->canWrite() && !m_model->isFinishing());
}

void CompanyStarterPrompts::insert(const QString &text)
{
    const QString &draft = m_model->draftText();
    m_model->setDraftText(draft.isEmpty() ? text : draft + QStringLiteral("\n\n") + text);
    if (m_focus)
        m_focus();
}

} // namespace velko
