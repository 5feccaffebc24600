#pragma once

// Three example first messages for the Chief of Staff of a company: choosing
// one puts its text into the conversation's draft (after a blank line when
// the draft holds something) and hands the focus to the composer. Nothing is
// sent; the person completes the text where it ends in a colon.
//
//   auto *prompts = new velko::CompanyStarterPrompts(model, [] { focusComposer(); }, introduction);

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace velko {

class ConversationModel;

class CompanyStarterPrompts : public QWidget
{
    Q_OBJECT
public:
    CompanyStarterPrompts(std::shared_ptr<ConversationModel> model, std::function<void()> focus,
                          QWidget *parent = nullptr);

    QList<QPushButton *> buttons() const { return m_buttons; }
    // Puts a prompt's text into the draft, then asks for the composer's focus.
    void insert(const QString &text);

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    std::function<void()> m_focus;
    QList<QPushButton *> m_buttons;
};

} // namespace velko
