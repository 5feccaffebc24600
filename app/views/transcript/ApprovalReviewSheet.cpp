#include "app/views/transcript/ApprovalReviewSheet.h"

#include "app/conversations/ConversationModel.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/transcript/DecisionCard.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QString reviewText(const char *text, const char *comment)
{
    return QCoreApplication::translate("ApprovalReviewSheet", text, comment);
}

QString declineAndEndRunText()
{
    return reviewText("Decline and End Run", "Rejection review title and button");
}

QString allowRequestText()
{
    return reviewText("Allow Request", "Approval review title and button");
}

} // namespace

ApprovalReviewSheet::ApprovalReviewSheet(std::shared_ptr<ConversationModel> model, ApprovalReviewRequest review,
                                         const QString &agentName, std::function<void()> onCancel,
                                         std::function<void()> onSubmitted, QWidget *parent)
    : QDialog(parent), m_model(std::move(model)), m_review(std::move(review)), m_agentName(agentName),
      m_onCancel(std::move(onCancel)), m_onSubmitted(std::move(onSubmitted))
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(360, 300);
    resize(520, 460);
    setMaximumSize(640, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_title = transcript::label(titleText(), int(TextStyle::title2), false, this);
    ScaledFont::apply(m_title, TextStyle::title2, QFont::DemiBold);
    setWindowTitle(titleText());
    column->addWidget(m_title);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *items = new QVBoxLayout(content);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(12);
    //: Decision summary; the first argument is the agent's name
    items->addWidget(transcript::label(QCoreApplication::translate("ApprovalReviewSheet",
                                                                   "%1 wants to run %n action(s) before it continues.",
                                                                   nullptr, int(m_review.calls.size()))
                                           .arg(m_agentName),
                                       int(TextStyle::callout), false, content));
    m_scope = transcript::label(
        reviewText("Allowing this request allows every action listed below.", "Approval batch scope in review"),
        int(TextStyle::callout), false, content);
    items->addWidget(m_scope);
    for (const PendingToolCall &call : m_review.calls) {
        auto *block = new QWidget(content);
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addWidget(DecisionCard::toolNameLines(call.name, block));
        for (const ArgumentField &field : call.fields) {
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            auto *key = transcript::label(field.label, int(TextStyle::caption), true, block);
            key->setWordWrap(false);
            auto *value = transcript::label(field.value, int(TextStyle::caption), false, block);
            if (field.isStructured)
                ScaledFont::apply(value, TextStyle::caption, std::nullopt, FontDesign::monospaced);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            line->addWidget(key, 0, Qt::AlignTop);
            line->addWidget(value, 1);
            lines->addLayout(line);
        }
        items->addWidget(block);
    }

    if (const auto *rule = m_review.kind.getIf<ApprovalReviewRequest::Kind::PermanentRule>()) {
        auto *divider = new QFrame(content);
        divider->setFrameShape(QFrame::HLine);
        items->addWidget(divider);
        //: Permanent rule review names the tool and agent
        items->addWidget(transcript::label(QCoreApplication::translate("ApprovalReviewSheet", "Always allow %1 for %2.")
                                               .arg(humanizedIdentifier(rule->toolName), m_agentName),
                                           int(TextStyle::headline), false, content));
        auto *raw = transcript::label(rule->toolName, int(TextStyle::caption), true, content);
        ScaledFont::apply(raw, TextStyle::caption, std::nullopt, FontDesign::monospaced);
        raw->setObjectName(QStringLiteral("toolRawName"));
        raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
        items->addWidget(raw);
        items->addWidget(transcript::label(
            reviewText("This rule applies to all conversations with this agent and when another agent delegates "
                       "work to it. Other tools keep their own rules.",
                       "Permanent tool rule scope including delegation"),
            int(TextStyle::callout), false, content));
        items->addWidget(transcript::label(
            reviewText("The rule is saved first. Then all actions in this request are allowed once. If the request "
                       "changes, the rule stays saved and no new request is approved.",
                       "Nontransactional permanent rule and approval explanation"),
            int(TextStyle::callout), false, content));
        //: Permanent rule consequence and recovery; the arguments are where the rules live
        items->addWidget(transcript::label(
            QCoreApplication::translate("ApprovalReviewSheet", "You can change the rule later in %1 › %2. Actions "
                                                               "performed under it may not be undoable.")
                .arg(QCoreApplication::translate("ApprovalReviewSheet", "Company Settings"),
                     QCoreApplication::translate("ApprovalReviewSheet", "Approvals")),
            int(TextStyle::caption), true, content));
    } else if (const auto *machine = m_review.kind.getIf<ApprovalReviewRequest::Kind::MachineOption>()) {
        //: Returned decision choice
        items->addWidget(transcript::label(reviewText("Machine Decision", "Returned decision choice"),
                                           int(TextStyle::callout), false, content));
        m_picker = new QComboBox(content);
        const QList<ApprovalDecisionOption> options = m_model->approvalOptions();
        for (const ApprovalDecisionOption option : options)
            m_picker->addItem(option.title(), int(option.value()));
        m_picker->setCurrentIndex(m_picker->findData(int(machine->option.value())));
        connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0)
                m_picked = ApprovalDecisionOption(ApprovalDecisionOption::Value(m_picker->itemData(index).toInt()));
            refresh();
        });
        items->addWidget(m_picker);
        m_remembered = transcript::label(
            reviewText("This choice is remembered on the connected machine for these tools until Velko Connect "
                       "restarts. It does not change this agent’s platform approval rules.",
                       "Native bridge decision scope"),
            int(TextStyle::callout), false, content);
        items->addWidget(m_remembered);
    }
    m_rejecting = transcript::label(reviewText("Declining ends this entire run. The agent won't continue with the "
                                               "other actions in this request.",
                                               "Rejection ends the whole run, not one tool"),
                                    int(TextStyle::callout), false, content);
    items->addWidget(m_rejecting);
    m_noteLabel = transcript::label(QString(), int(TextStyle::callout), false, content);
    items->addWidget(m_noteLabel);
    m_note = new QPlainTextEdit(content);
    ScaledFont::apply(m_note, TextStyle::body);
    m_note->setFixedHeight(m_note->fontMetrics().lineSpacing() * 4 + 12);
    m_noteLabel->setBuddy(m_note);
    connect(m_note, &QPlainTextEdit::textChanged, this, &ApprovalReviewSheet::refresh);
    items->addWidget(m_note);
    m_tooLong = transcript::label(QString(), int(TextStyle::caption), true, content);
    items->addWidget(m_tooLong);
    m_changed = transcript::label(reviewText("This request changed. Close this review and check the current request.",
                                             "A decision review cannot act on a replacement request"),
                                  int(TextStyle::callout), true, content);
    items->addWidget(m_changed);
    items->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    //: Button
    m_cancel = new QPushButton(QCoreApplication::translate("ApprovalReviewSheet", "Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ApprovalReviewSheet::cancel);
    buttons->addWidget(m_cancel);
    m_submit = new QPushButton(this);
    m_submit->setAutoDefault(false);
    connect(m_submit, &QPushButton::clicked, this, &ApprovalReviewSheet::submit);
    buttons->addWidget(m_submit);
    column->addLayout(buttons);

    // The model's changes can make the request no longer current.
    connect(m_model.get(), &Model::changed, this, &ApprovalReviewSheet::refresh);
    connect(m_model.get(), &ConversationModel::liveChanged, this, &ApprovalReviewSheet::refresh);
    refresh();
    m_note->setFocus();
}

QString ApprovalReviewSheet::titleText() const
{
    if (m_review.kind.is<ApprovalReviewRequest::Kind::PermanentRule>())
        return reviewText("Review Permanent Rule", "Title before a persistent permission change");
    if (m_review.kind.is<ApprovalReviewRequest::Kind::MachineOption>())
        return reviewText("Review Machine Decision", "Native machine approval review");
    if (m_review.kind.is<ApprovalReviewRequest::Kind::Allow>())
        return allowRequestText();
    return declineAndEndRunText();
}

ApprovalReviewRequest ApprovalReviewSheet::effectiveReview() const
{
    ApprovalReviewRequest effective = m_review;
    if (m_review.kind.is<ApprovalReviewRequest::Kind::MachineOption>() && m_picked)
        effective.kind = ApprovalReviewRequest::Kind::MachineOption{*m_picked};
    return effective;
}

bool ApprovalReviewSheet::isRejecting() const
{
    const ApprovalReviewRequest effective = effectiveReview();
    if (effective.kind.is<ApprovalReviewRequest::Kind::Reject>())
        return true;
    if (const auto *machine = effective.kind.getIf<ApprovalReviewRequest::Kind::MachineOption>())
        return !machine->option.isAllow();
    return false;
}

int ApprovalReviewSheet::noteLimit() const
{
    return isRejecting() ? ConversationModel::maxRejectionReasonLength : ConversationModel::maxApprovalNoteLength;
}

void ApprovalReviewSheet::refresh()
{
    const ApprovalReviewRequest effective = effectiveReview();
    const bool rejecting = isRejecting();
    const bool tooLong = m_note->toPlainText().size() > noteLimit();
    const bool current = m_model->isApprovalReviewCurrent(effective);
    m_scope->setVisible(!rejecting);
    m_rejecting->setVisible(rejecting);
    m_noteLabel->setText(rejecting
                             ? reviewText("Reason (Optional)", "Optional reason passed to the agent when ending a run")
                             : reviewText("Note (Optional)", "Optional note passed to the agent with approval"));
    const QString limit = QLocale().toString(noteLimit());
    m_tooLong->setText(
        rejecting ?
                  //: Rejection reason limit; the argument is the locale-formatted number
            QCoreApplication::translate("ApprovalReviewSheet", "Use a reason of %1 characters or fewer.").arg(limit)
                  :
                  //: Approval note length limit; the argument is the locale-formatted number
            QCoreApplication::translate("ApprovalReviewSheet", "Use a note of %1 characters or fewer.").arg(limit));
    m_tooLong->setVisible(tooLong);
    m_changed->setVisible(!current);
    if (m_remembered) {
        const auto *machine = effective.kind.getIf<ApprovalReviewRequest::Kind::MachineOption>();
        const auto value = machine->option.value();
        m_remembered->setVisible(value == ApprovalDecisionOption::allowAlways
                                 || value == ApprovalDecisionOption::rejectAlways);
    }
    QString submit;
    if (effective.kind.is<ApprovalReviewRequest::Kind::PermanentRule>()) {
        submit = reviewText("Save Rule and Allow Request",
                            "Explicit persistent rule confirmation then approval of the whole pending batch");
    } else if (const auto *machine = effective.kind.getIf<ApprovalReviewRequest::Kind::MachineOption>()) {
        switch (machine->option.value()) {
        case ApprovalDecisionOption::allowOnce:
        case ApprovalDecisionOption::allowAlways:
            submit = machine->option.title().remove(QChar(0x2026));
            break;
        case ApprovalDecisionOption::rejectOnce:
            submit = declineAndEndRunText();
            break;
        case ApprovalDecisionOption::rejectAlways:
            submit = reviewText("Always Decline and End Run",
                                "Machine rejection remembered on the connected machine; it also ends the whole run");
            break;
        }
    } else if (effective.kind.is<ApprovalReviewRequest::Kind::Allow>()) {
        submit = allowRequestText();
    } else {
        submit = declineAndEndRunText();
    }
    m_submit->setText(submit);
    m_submit->setEnabled(current && !tooLong);
}

QStringList ApprovalReviewSheet::shownTexts() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>())
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            texts.append(label->text());
    return texts;
}

void ApprovalReviewSheet::submit()
{
    if (!m_model->isApprovalReviewCurrent(effectiveReview()))
        return;
    const QString note = m_note->toPlainText();
    if (note.size() > noteLimit())
        return;
    m_model->submitApprovalReview(effectiveReview(), note);
    if (m_onSubmitted)
        m_onSubmitted();
}

void ApprovalReviewSheet::cancel()
{
    m_model->dismissApprovalReview(m_review.id);
    if (m_onCancel)
        m_onCancel();
}

} // namespace velko
