#pragma once

// The sheet in which the person looks at a waiting batch of tool calls once
// more before a decision that needs more than a click is sent: a permanent
// rule, a machine option, allowing with a note, or declining (which ends the
// run) with a reason. It sends nothing itself: it hands the reviewed request
// and the note to the model. Each tool is named by its label and its full raw
// name, so tools whose labels read alike stay apart.
//
// While the request it shows is no longer the run's current one, it says so
// and its submit button stays disabled.

#include "app/conversations/ApprovalReviewRequest.h"

#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velko {

class ConversationModel;

class ApprovalReviewSheet : public QDialog
{
    Q_OBJECT
public:
    ApprovalReviewSheet(std::shared_ptr<ConversationModel> model, ApprovalReviewRequest review,
                        const QString &agentName, std::function<void()> onCancel = {},
                        std::function<void()> onSubmitted = {}, QWidget *parent = nullptr);

    const ApprovalReviewRequest &review() const { return m_review; }
    QString titleText() const;
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPlainTextEdit *noteField() const { return m_note; }
    QComboBox *machinePicker() const { return m_picker; }
    // The texts shown now, in order.
    QStringList shownTexts() const;

    ApprovalReviewRequest effectiveReview() const;
    bool isRejecting() const;
    int noteLimit() const;

    void submit();
    void cancel();

private:
    void refresh();

    std::shared_ptr<ConversationModel> m_model;
    ApprovalReviewRequest m_review;
    QString m_agentName;
    std::function<void()> m_onCancel;
    std::function<void()> m_onSubmitted;
    std::optional<ApprovalDecisionOption> m_picked;

    QLabel *m_title = nullptr;
    QLabel *m_scope = nullptr;
    QLabel *m_rejecting = nullptr;
    QLabel *m_remembered = nullptr;
    QLabel *m_noteLabel = nullptr;
    QLabel *m_tooLong = nullptr;
    QLabel *m_changed = nullptr;
    QComboBox *m_picker = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
};

} // namespace velko
