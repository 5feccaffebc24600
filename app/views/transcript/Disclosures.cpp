#include "app/views/transcript/Disclosures.h"

#include "app/foundation/text/HumanizedIdentifier.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/transcript/TranscriptRow.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace velko {

TranscriptDisclosure::TranscriptDisclosure(const QString &title, bool expanded, std::function<void(bool)> toggled,
                                           QWidget *parent)
    : QWidget(parent), m_toggled(std::move(toggled))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_button = new QToolButton(this);
    m_button->setText(title);
    m_button->setCheckable(true);
    m_button->setAutoRaise(true);
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ScaledFont::apply(m_button, TextStyle::caption);
    QPalette palette = m_button->palette();
    palette.setColor(QPalette::ButtonText, transcript::secondaryColour(this));
    m_button->setPalette(palette);
    column->addWidget(m_button, 0, Qt::AlignLeft);
    m_body = new QWidget(this);
    auto *inner = new QVBoxLayout(m_body);
    inner->setContentsMargins(14, 0, 0, 0);
    inner->setSpacing(4);
    column->addWidget(m_body);
    setExpanded(expanded);
    connect(m_button, &QToolButton::toggled, this, [this](bool on) {
        setExpanded(on);
        if (m_toggled)
            m_toggled(on);
    });
}

bool TranscriptDisclosure::isExpanded() const
{
    return m_button->isChecked();
}

void TranscriptDisclosure::setExpanded(bool expanded)
{
    const QSignalBlocker quiet(m_button);
    m_button->setChecked(expanded);
    m_button->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(expanded);
}

TranscriptDisclosure *makeToolCallsDisclosure(const QList<TranscriptEntry::ToolCall> &calls, bool replySucceeded,
                                              bool expanded, std::function<void(bool)> toggled)
{
    //: Disclosure over the tools a reply used
    const QString title = QCoreApplication::translate("TranscriptView", "Used %n tool(s)", nullptr, int(calls.size()));
    auto *disclosure = new TranscriptDisclosure(title, expanded, std::move(toggled));
    for (const auto &call : calls) {
        const bool failed = !call.succeeded;
        QString text = humanizedIdentifier(call.name);
        if (failed && call.error)
            text += QStringLiteral(" — ") + *call.error;
        const QString symbol = failed ? QStringLiteral("xmark.circle")
                                      : (replySucceeded ? QStringLiteral("checkmark.circle") : QStringLiteral("minus"));
        auto *line = transcript::iconLabel(symbol, text, int(TextStyle::caption),
                                           transcript::secondaryColour(disclosure), disclosure->body());
        line->setToolTip(call.name);
        disclosure->body()->layout()->addWidget(line);
    }
    return disclosure;
}

TranscriptDisclosure *makeReasoningDisclosure(const QString &text, bool isLive, bool expanded,
                                              std::function<void(bool)> toggled)
{
    const QString title = isLive ?
                                 //: Disclosure over the agent's reasoning while it streams
                              QCoreApplication::translate("TranscriptView", "Thinking…")
                                 :
                                 //: Disclosure over the agent's reasoning
                              QCoreApplication::translate("TranscriptView", "Reasoning");
    auto *disclosure = new TranscriptDisclosure(title, expanded, std::move(toggled));
    auto *words = transcript::label(text, int(TextStyle::caption), true, disclosure->body());
    words->setObjectName(QStringLiteral("reasoningText"));
    words->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    disclosure->body()->layout()->addWidget(words);
    return disclosure;
}

TranscriptDisclosure *makeToolOutputDisclosure(const QString &text, bool expanded, std::function<void(bool)> toggled)
{
    //: Transcript disclosure
    auto *disclosure = new TranscriptDisclosure(QCoreApplication::translate("TranscriptView", "Tool output"), expanded,
                                                std::move(toggled));
    auto *output = new QPlainTextEdit(disclosure->body());
    output->setReadOnly(true);
    output->setPlainText(text);
    ScaledFont::apply(output, TextStyle::caption, std::nullopt, FontDesign::monospaced);
    const int lines = int(text.count(QLatin1Char('\n'))) + 1;
    output->setFixedHeight(std::min(280, lines * output->fontMetrics().lineSpacing() + 12));
    output->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    disclosure->body()->layout()->addWidget(output);
    //: Button that copies a tool's whole output
    auto *copy = new QPushButton(QCoreApplication::translate("TranscriptView", "Copy Output"), disclosure->body());
    copy->setFlat(true);
    QObject::connect(copy, &QPushButton::clicked, copy, [text] { transcript::copyPlainText(text); });
    disclosure->body()->layout()->addWidget(copy);
    return disclosure;
}

} // namespace velko
