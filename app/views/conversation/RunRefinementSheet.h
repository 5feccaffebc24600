#pragma once

// "Pause and Refine": the sheet over a conversation whose running reply the
// person pauses to steer it with a note. It walks through the two explicit
// steps (pause the run, then resume it with the note), explains each phase,
// keeps the note within its limit, shows the refinement's errors with their
// recovery, and asks for a two-factor code in place when the platform wants
// one before it accepts the pause or the note.

#include "app/conversations/ConversationRunRefinement.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtCore/QUuid>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velko {

class AccessibilityAnnouncer;
class ErrorActionsView;
class InlineTwoFactorCheck;

class RunRefinementSheet : public QDialog
{
    Q_OBJECT

public:
    RunRefinementSheet(std::shared_ptr<ConversationRunRefinement> refinement, std::function<void()> cancel,
                       ErrorViewEnvironment errors, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);
    ~RunRefinementSheet() override;

    const std::shared_ptr<ConversationRunRefinement> &refinement() const { return m_refinement; }
    QString explanation() const;
    QPlainTextEdit *noteEditor() const { return m_note; }
    QString lengthWarning() const;
    QPushButton *cancelButton() const { return m_cancel; }
    // "Pause Run" or "Resume with Note"; hidden in the other phases.
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *checkPauseButton() const { return m_checkPause; }
    QPushButton *confirmButton() const { return m_confirm; }
    QString errorText() const;
    // The small progress indicator beside the buttons while a request runs.
    QWidget *progressIndicator() const { return m_spinner; }
    // The two-factor check while it stands in place of the form.
    InlineTwoFactorCheck *codeCheck() const { return m_check; }

    static QString phaseExplanation(ConversationRunRefinement::Phase phase);
    static QString lengthLimitText();

protected:
    void reject() override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void openCodeCheck(const QUuid &errorID);
    void closeCodeCheck();

    std::shared_ptr<ConversationRunRefinement> m_refinement;
    std::function<void()> m_cancelAction;
    ErrorViewEnvironment m_errors;
    AccessibilityAnnouncer *m_announcer;
    QStackedWidget *m_pages;
    QWidget *m_form;
    QLabel *m_explanation;
    QPlainTextEdit *m_note;
    QLabel *m_length;
    QLabel *m_error;
    QPushButton *m_confirm;
    QVBoxLayout *m_errorLayout;
    ErrorActionsView *m_errorActions = nullptr;
    QPushButton *m_checkPause;
    QWidget *m_spinner;
    QPushButton *m_cancel;
    QPushButton *m_primary;
    InlineTwoFactorCheck *m_check = nullptr;
    std::optional<QUuid> m_codeErrorID;
    std::optional<QUuid> m_seenErrorID;
};

} // namespace velko
