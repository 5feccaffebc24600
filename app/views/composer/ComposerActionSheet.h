#pragma once

// The "Schedule Task" and "Remember" sheet: a window-modal dialog over one
// ComposerActionModel. It shows the form (a task's title, instructions, time,
// repetition and confirmation; a memory's text), the limits and the expiry of
// the chosen time that keep the action disabled, the save's progress, its
// failure with the recovery buttons, the note of a save whose outcome is
// uncertain, and the saved view. Closing it in any way interrupts the model:
// the wait stops, a write already sent is not undone.
//
//   auto *sheet = new velko::ComposerActionSheet(action, agentName, errors, window);
//   sheet->open();

#include "app/conversations/ComposerActionModel.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QWidget;

namespace velko {

class AccessibilityAnnouncer;
class ConversationModel;
class CopyDetailsButton;
class ErrorActionsView;
class InlineTwoFactorCheck;
class WorkspaceSession;

class ComposerActionSheet : public QDialog
{
    Q_OBJECT

public:
    ComposerActionSheet(std::shared_ptr<ComposerActionModel> model, QString agentName, ErrorViewEnvironment errors,
                        QWidget *parent = nullptr, AccessibilityAnnouncer *announcer = nullptr);
    ~ComposerActionSheet() override;

    const std::shared_ptr<ComposerActionModel> &model() const { return m_model; }

    QLineEdit *titleField() const { return m_title; }
    QPlainTextEdit *contentField() const { return m_content; }
    QDateTimeEdit *dateField() const { return m_date; }
    QComboBox *repeatField() const { return m_repeat; }
    QCheckBox *confirmationField() const { return m_confirmation; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *limitLine() const { return m_limit; }
    QLabel *expiryLine() const { return m_expiry; }
    QLabel *failureLine() const { return m_failure; }
    QLabel *progressLine() const { return m_progress; }
    QLabel *uncertainNote() const { return m_uncertain; }
    QLabel *savedView() const { return m_saved; }
    ErrorActionsView *errorActions() const { return m_errorActions; }

    static QString expiryText();
    // The inline two-factor check while it shows.
    InlineTwoFactorCheck *codeCheck() const { return m_check; }
    QPushButton *confirmButton() const { return m_confirm; }

    // What the conversation window opens for "remember" and "schedule": the
    // conversation's kept model of that kind when its save is still
    // uncertain (so Try Again repeats it), else a new model starting from
    // `content`. When the sheet closes, a model whose save is uncertain is
    // kept by the conversation model; any other is closed.
    using Factory = std::function<QDialog *(ComposerActionModel::Kind, const std::shared_ptr<ConversationModel> &,
                                            const QString &content, QWidget *parent)>;
    static Factory factory(std::weak_ptr<WorkspaceSession> session, ErrorViewEnvironment errors,
                           AccessibilityAnnouncer *announcer);

protected:
    void done(int result) override;

private:
    void refresh();
    void fieldEdited();
    void watchScheduleTime();
    void openCodeCheck(const QUuid &errorID);
    void closeCodeCheck();

    std::shared_ptr<ComposerActionModel> m_model;
    QString m_agentName;
    ErrorViewEnvironment m_errors;
    AccessibilityAnnouncer *m_announcer;
    QWidget *m_form = nullptr;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_content = nullptr;
    QDateTimeEdit *m_date = nullptr;
    QComboBox *m_repeat = nullptr;
    QCheckBox *m_confirmation = nullptr;
    QLabel *m_limit = nullptr;
    QLabel *m_expiry = nullptr;
    QLabel *m_uncertain = nullptr;
    QLabel *m_failure = nullptr;
    QLabel *m_closingNote = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_saved = nullptr;
    QWidget *m_body = nullptr;
    ErrorActionsView *m_errorActions = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_action = nullptr;
    QTimer *m_expiryTimer = nullptr;
    bool m_updating = false;
    bool m_expiryShown = false;
    bool m_interrupted = false;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_formPage = nullptr;
    QWidget *m_stepUp = nullptr;
    QPushButton *m_confirm = nullptr;
    CopyDetailsButton *m_copyDetails = nullptr;
    InlineTwoFactorCheck *m_check = nullptr;
    std::optional<QUuid> m_codeErrorID;
    std::optional<QUuid> m_seenErrorID;
};

} // namespace velko
