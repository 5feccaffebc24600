#include "app/views/transcript/DecisionCard.h"

#include "app/conversations/ConversationModel.h"
#include "app/foundation/runtime/NotificationBus.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/markdown/MarkdownTextView.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

namespace {

QString decisionCardText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("DecisionCard", text, comment);
}

} // namespace

QWidget *DecisionCard::toolNameLines(const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto *title = transcript::label(humanizedIdentifier(name), int(TextStyle::callout), false, box);
    ScaledFont::apply(title, TextStyle::callout, QFont::DemiBold);
    title->setObjectName(QStringLiteral("toolLabel"));
    lines->addWidget(title);
    // The raw name tells apart tools whose labels read alike ("evil-server/send_email").
    auto *raw = transcript::label(name, int(TextStyle::caption), true, box);
    ScaledFont::apply(raw, TextStyle::caption, std::nullopt, FontDesign::monospaced);
    raw->setObjectName(QStringLiteral("toolRawName"));
    raw->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lines->addWidget(raw);
    return box;
}

DecisionCard::DecisionCard(std::shared_ptr<ConversationModel> model, const PendingDecision &pending, const LiveRun &run,
                           const QString &agentName, NotificationBus *bus, QWidget *parent)
    : QFrame(parent), m_model(std::move(model)), m_run(run), m_agentName(agentName), m_bus(bus)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    QString symbol;
    if (const auto *approval = pending.getIf<PendingDecision::Approval>()) {
        //: Decision title; the argument is the agent's name
        m_title = QCoreApplication::translate("DecisionCard", "%1 asks for permission").arg(agentName);
        m_tint = QColor(0xff, 0x95, 0x00);
        symbol = QStringLiteral("hand.raised");
        Q_UNUSED(approval);
    } else if (pending.is<PendingDecision::Question>()) {
        //: Question title; the argument is the agent's name
        m_title = QCoreApplication::translate("DecisionCard", "%1 asks").arg(agentName);
        m_tint = palette().color(QPalette::Highlight);
        symbol = QStringLiteral("questionmark.bubble");
    } else if (pending.is<PendingDecision::Paused>()) {
        //: Run status
        m_title = decisionCardText("Paused");
        m_tint = transcript::secondaryColour(this);
        symbol = QStringLiteral("pause.circle");
    } else {
        //: Decision title
        m_title = decisionCardText("An integration needs to be connected");
        m_tint = palette().color(QPalette::Highlight);
        symbol = QStringLiteral("link");
    }
    auto *heading =
        transcript::iconLabel(symbol, m_title, int(TextStyle::headline), palette().color(QPalette::WindowText), this);
    heading->setAccessibleName(m_title);
    column->addWidget(heading);

    if (const auto *approval = pending.getIf<PendingDecision::Approval>())
        buildApproval(*approval);
    else if (const auto *question = pending.getIf<PendingDecision::Question>())
        buildQuestion(*question);
    else if (pending.is<PendingDecision::Paused>())
        buildPaused();
    else
        buildIntegration();
}

void DecisionCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    fill.setAlphaF(0.08);
    QColor edge = m_tint;
    edge.setAlphaF(0.45);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void DecisionCard::addPendingDetailsError()
{
    const AppError &error = *m_run.pendingDetailsError;
    auto *title = transcript::iconLabel(error.symbolName(), error.title(), int(TextStyle::caption),
                                        palette().color(QPalette::WindowText), this);
    layout()->addWidget(title);
    layout()->addWidget(transcript::label(error.message(), int(TextStyle::caption), true, this));
    if (auto retry = m_model->pendingDetailsRetry(m_run.runId, error.id)) {
        //: Button
        auto *again = new QPushButton(QCoreApplication::translate("DecisionCard", "Try Again"), this);
        connect(again, &QPushButton::clicked, this, [retry] { retry(); });
        layout()->addWidget(again);
    }
}

void DecisionCard::addReadOnlyNote()
{
    if (!m_model->canWrite() && m_model->writeRefusal())
        layout()->addWidget(transcript::label(*m_model->writeRefusal(), int(TextStyle::caption), true, this));
}

void DecisionCard::buildApproval(const PendingDecision::Approval &approval)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    if (!approval.calls.isEmpty()) {
        //: Decision summary; the first argument is the agent's name
        column->addWidget(transcript::label(QCoreApplication::translate("DecisionCard",
                                                                        "%1 wants to run %n action(s) before it "
                                                                        "continues.",
                                                                        nullptr, int(approval.calls.size()))
                                                .arg(m_agentName),
                                            int(TextStyle::callout), false, this));
        auto *list = new QWidget(this);
        auto *lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        for (const auto &call : approval.calls)
            lines->addWidget(toolNameLines(call.name, list));
        column->addWidget(list);
        const bool hasArguments = std::any_of(approval.calls.cbegin(), approval.calls.cend(),
                                              [](const auto &c) { return !c.arguments.isEmpty(); });
        if (hasArguments) {
            //: Disclosure with the exact input of each action a request asks for
            auto *details = new QToolButton(this);
            details->setText(decisionCardText("Details"));
            details->setCheckable(true);
            details->setAutoRaise(true);
            details->setArrowType(Qt::RightArrow);
            details->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            ScaledFont::apply(details, TextStyle::caption);
            auto *body = new QWidget(this);
            auto *grid = new QVBoxLayout(body);
            grid->setContentsMargins(0, 4, 0, 0);
            grid->setSpacing(6);
            for (const auto &call : approval.calls) {
                if (call.arguments.isEmpty())
                    continue;
                auto *name = transcript::label(humanizedIdentifier(call.name), int(TextStyle::caption), false, body);
                ScaledFont::apply(name, TextStyle::caption, QFont::DemiBold);
                grid->addWidget(name);
                for (const auto &field : call.fields) {
                    auto *line = new QHBoxLayout;
                    line->setSpacing(8);
                    auto *key = transcript::label(field.label, int(TextStyle::caption), true, body);
                    key->setWordWrap(false);
                    auto *value = transcript::label(field.value, int(TextStyle::caption), false, body);
                    if (field.isStructured)
                        ScaledFont::apply(value, TextStyle::caption, std::nullopt, FontDesign::monospaced);
                    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
                    line->addWidget(key, 0, Qt::AlignTop);
                    line->addWidget(value, 1);
                    grid->addLayout(line);
                }
            }
            body->hide();
            connect(details, &QToolButton::toggled, body, [details, body](bool on) {
                details->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
                body->setVisible(on);
            });
            column->addWidget(details, 0, Qt::AlignLeft);
            column->addWidget(body);
        }
    } else if (!m_run.pendingDetailsError) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(transcript::spinner(this));
        //: Decision card while the request's actions load
        row->addWidget(transcript::label(decisionCardText("Reading what the agent asks for…"), int(TextStyle::callout),
                                         true, this),
                       1);
        column->addLayout(row);
    } else {
        addPendingDetailsError();
    }

    auto *controls = new QWidget(this);
    auto *row = new QHBoxLayout(controls);
    row->setContentsMargins(0, 0, 0, 0);
    if (m_run.isDeciding)
        row->addWidget(transcript::spinner(controls));
    row->addStretch(1);
    //: Reviews an optional reason before declining the entire run
    m_decline = new QPushButton(decisionCardText("Decline…"), controls);
    m_decline->setEnabled(m_model->canRejectPendingApproval());
    std::weak_ptr<ConversationModel> weak = m_model;
    connect(m_decline, &QPushButton::clicked, this, [weak] {
        if (auto model = weak.lock())
            model->beginApprovalReview(ApprovalReviewRequest::Kind::Reject{});
    });
    row->addWidget(m_decline);

    const bool canAllow = m_model->canAllowPendingApproval();
    m_allow = new QToolButton(controls);
    m_allowMenu = new QMenu(m_allow);
    //: Reviews an optional message alongside approval
    QAction *withNote = m_allowMenu->addAction(decisionCardText("Allow with Note…"));
    withNote->setEnabled(canAllow);
    connect(withNote, &QAction::triggered, this, [weak] {
        if (auto model = weak.lock())
            model->beginApprovalReview(ApprovalReviewRequest::Kind::Allow{});
    });
    const QList<ApprovalDecisionOption> options = m_model->approvalOptions();
    if (!options.isEmpty()) {
        m_allowMenu->addSeparator();
        for (const ApprovalDecisionOption option : options) {
            QAction *item = m_allowMenu->addAction(option.title());
            connect(item, &QAction::triggered, this, [weak, option] {
                if (auto model = weak.lock())
                    model->beginApprovalReview(ApprovalReviewRequest::Kind::MachineOption{option});
            });
        }
    } else if (m_model->canAddPermanentRule()) {
        QStringList names;
        for (const auto &call : approval.calls)
            if (!names.contains(call.name))
                names.append(call.name);
        std::sort(names.begin(), names.end());
        m_allowMenu->addSeparator();
        for (const QString &name : names) {
            //: Reviews a permanent agent-wide rule for the named tool
            QAction *item = m_allowMenu->addAction(
                QCoreApplication::translate("DecisionCard", "Always Allow %1…").arg(humanizedIdentifier(name)));
            item->setToolTip(name);
            item->setEnabled(!name.isEmpty() && name.trimmed() == name);
            connect(item, &QAction::triggered, this, [weak, name] {
                if (auto model = weak.lock())
                    model->beginApprovalReview(ApprovalReviewRequest::Kind::PermanentRule{name});
            });
        }
    }
    m_allow->setMenu(m_allowMenu);
    if (canAllow) {
        //: Approves the entire current pending request once
        m_allow->setText(decisionCardText("Allow Once"));
        //: Approval primary button scope
        m_allow->setToolTip(decisionCardText("Allow all actions in this request once."));
        m_allow->setPopupMode(QToolButton::MenuButtonPopup);
        connect(m_allow, &QToolButton::clicked, this, [weak] {
            if (auto model = weak.lock())
                model->allowPendingApproval();
        });
    } else {
        //: Menu of the actual choices returned for an approval request
        m_allow->setText(decisionCardText("Decision"));
        m_allow->setPopupMode(QToolButton::InstantPopup);
    }
    row->addWidget(m_allow);
    controls->setEnabled(m_model->canDecideApproval() && !m_model->unresolvedDecisionRecovery());
    column->addWidget(controls);
    addReadOnlyNote();
}

void DecisionCard::buildQuestion(const PendingDecision::Question &question)
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    if (question.text && !question.text->isEmpty()) {
        auto *text = new MarkdownTextView(MarkdownEnvironment{}, nullptr, nullptr, this);
        text->setMarkdown(*question.text);
        column->addWidget(text);
    } else if (!question.text && m_run.pendingDetailsError) {
        addPendingDetailsError();
    }
    if (!question.options.isEmpty()) {
        auto *options = new QWidget(this);
        auto *flow = new FlowLayout(6, options);
        std::weak_ptr<ConversationModel> weak = m_model;
        for (const QString &option : question.options) {
            auto *button = new QPushButton(option, options);
            button->setEnabled(m_model->canAnswerQuestion());
            connect(button, &QPushButton::clicked, this, [weak, option] {
                auto model = weak.lock();
                if (!model || !model->canWrite() || !model->isAwaitingAnswer() || !model->live()
                    || model->live()->isCancelling || model->unresolvedDecisionRecovery())
                    return;
                model->answerQuestion(option);
            });
            flow->addWidget(button);
        }
        column->addWidget(options);
    }
    auto *hint = new QHBoxLayout;
    hint->setSpacing(8);
    if (m_run.isDeciding)
        hint->addWidget(transcript::spinner(this));
    if (m_model->canWrite())
        //: Question hint
        hint->addWidget(
            transcript::label(decisionCardText("Or type an answer below."), int(TextStyle::caption), true, this), 1);
    else if (m_model->writeRefusal())
        hint->addWidget(transcript::label(*m_model->writeRefusal(), int(TextStyle::caption), true, this), 1);
    column->addLayout(hint);
}

void DecisionCard::buildPaused()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    auto *row = new QHBoxLayout;
    if (m_run.isDeciding)
        row->addWidget(transcript::spinner(this));
    row->addStretch(1);
    //: Decision button
    m_resume = new QPushButton(decisionCardText("Resume"), this);
    m_resume->setEnabled(m_model->canResumeRun() && !m_model->unresolvedDecisionRecovery());
    std::weak_ptr<ConversationModel> weak = m_model;
    connect(m_resume, &QPushButton::clicked, this, [weak] {
        if (auto model = weak.lock())
            model->resumeRun();
    });
    row->addWidget(m_resume);
    column->addLayout(row);
    addReadOnlyNote();
}

void DecisionCard::buildIntegration()
{
    auto *column = static_cast<QVBoxLayout *>(layout());
    //: Integration decision contextual connection help
    column->addWidget(transcript::label(
        decisionCardText("Connect the service this agent needs. Review its access before continuing."),
        int(TextStyle::callout), false, this));
    //: Local composer action: connect something an agent can use
    auto *connectButton = new QPushButton(decisionCardText("Connect a Capability…"), this);
    const QObject *identity = m_model.get();
    NotificationBus *bus = m_bus;
    connect(connectButton, &QPushButton::clicked, this, [bus, identity] {
        if (!bus)
            return;
        ComposerCommandRequest request;
        request.command = QStringLiteral("connectService");
        bus->postComposerCommandRequested(identity, request);
    });
    column->addWidget(connectButton, 0, Qt::AlignLeft);
}

} // namespace velko
