#include "app/views/agents/HireCommandSection.h"

#include "app/foundation/runtime/TaskRegistry.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/ErrorActionsView.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <list>

namespace velko {

// The requests a section started when no registry owns them.
struct HireCommandTasks
{
    std::list<vrax::TaskHandle<void>> handles;
};

QProgressBar *hireSpinner(QWidget *parent)
{
    auto *spinner = new QProgressBar(parent);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setMaximumSize(48, 10);
    //: Accessibility label of a spinner
    spinner->setAccessibleName(QCoreApplication::translate("HireCommandSection", "In Progress"));
    return spinner;
}

namespace {

QColor hireSecondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

} // namespace

CommandText::CommandText(const QString &command, QWidget *parent) : QLabel(parent)
{
    setText(command);
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setContentsMargins(8, 8, 8, 8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
}

void CommandText::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 6, 6);
    }
    QLabel::paintEvent(event);
}

HirePresenceLabel::HirePresenceLabel(AgentHire::Presence presence, QWidget *parent)
    : QWidget(parent), m_presence(presence), m_text(new QLabel(this)), m_dot(new QWidget(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_dot->setFixedSize(7, 7);
    m_dot->setAccessibleName(QString());
    layout->addWidget(m_dot, 0, Qt::AlignVCenter);
    layout->addWidget(m_text);
    setPresence(presence);
}

QColor HirePresenceLabel::dotColour(AgentHire::Presence presence)
{
    switch (presence) {
    case AgentHire::Presence::waiting:
        return QColor(0xE6, 0xB4, 0x00);
    case AgentHire::Presence::online:
        return QColor(0x34, 0xC7, 0x59);
    default:
        return QColor(0x8E, 0x8E, 0x93);
    }
}

void HirePresenceLabel::setPresence(AgentHire::Presence presence)
{
    m_presence = presence;
    m_text->setText(hirePresenceLabel(presence));
    QPalette palette = m_dot->palette();
    palette.setColor(QPalette::Window, dotColour(presence));
    m_dot->setPalette(palette);
    m_dot->setAutoFillBackground(true);
}

QString HirePresenceLabel::text() const
{
    return m_text->text();
}

HireCommandSection::HireCommandSection(std::shared_ptr<HireConnection> connection, QString catalogName,
                                       std::function<void()> openChat, HireViewEnvironment environment, QWidget *parent)
    : QWidget(parent), m_connection(std::move(connection)), m_catalogName(std::move(catalogName)),
      m_openChat(std::move(openChat)), m_environment(std::move(environment)), m_layout(new QVBoxLayout(this)),
      m_tasks(std::make_unique<HireCommandTasks>())
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    if (m_connection)
        connect(m_connection.get(), &Model::changed, this, &HireCommandSection::rebuild);
    rebuild();
}

HireCommandSection::~HireCommandSection() = default;

qint64 HireCommandSection::noteMinutes(qint64 ttlSeconds)
{
    return ttlSeconds >= 60 ? ttlSeconds / 60 : 1;
}

QString HireCommandSection::commandNote(qint64 ttlSeconds)
{
    //: Under the connect command; the argument is the minutes from the server
    return tr("This command is personal. It works for %1 minutes until the first connection. Don't send it to "
              "anyone else.")
        .arg(noteMinutes(ttlSeconds));
}

void HireCommandSection::clear()
{
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *layout = item->layout())
            delete layout;
        delete item;
    }
    m_status = m_command = m_note = m_checkError = nullptr;
    m_getNewOne = m_openChatButton = nullptr;
    m_copy = m_errorActions = nullptr;
}

void HireCommandSection::getNewCommand()
{
    if (!m_connection)
        return;
    auto request = m_connection->newCommand();
    if (m_environment.tasks) {
        m_environment.tasks->spawn(std::move(request));
        return;
    }
    m_tasks->handles.remove_if([](const vrax::TaskHandle<void> &h) { return h.isDone(); });
    m_tasks->handles.push_back(vrax::spawn(std::move(request)));
}

void HireCommandSection::rebuild()
{
    clear();
    if (!m_connection)
        return;
    const HireConnection::Stage &stage = m_connection->stage();
    using Kind = HireConnection::Stage::Kind;

    // The command, while one is out.
    if (stage.kind == Kind::waiting && stage.command) {
        auto *row = new QWidget(this);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *text = new CommandText(stage.command->command, row);
        m_command = text;
        rowLayout->addWidget(text, 1, Qt::AlignTop);
        const QString command = stage.command->command;
        //: Button
        auto *copy = new CopyButton(
            tr("Copy"), true, [command] { return command; }, m_environment.announcer, row);
        m_copy = copy;
        rowLayout->addWidget(copy, 0, Qt::AlignTop);
        m_layout->addWidget(row);
        m_note = new QLabel(commandNote(stage.command->ttlSeconds), this);
        m_note->setWordWrap(true);
        m_layout->addWidget(m_note);
    }

    auto *status = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    const auto addGetNewOne = [this, status, statusLayout]() {
        //: Hire an agent: issues a new connect command
        m_getNewOne = new QPushButton(tr("Get a New One"), status);
        connect(m_getNewOne, &QPushButton::clicked, this, &HireCommandSection::getNewCommand);
        statusLayout->addWidget(m_getNewOne);
    };
    switch (stage.kind) {
    case Kind::issuing:
        statusLayout->addWidget(hireSpinner(status));
        //: Hire an agent: the command is being issued
        m_status = new QLabel(tr("Getting the command…"), status);
        statusLayout->addWidget(m_status);
        statusLayout->addStretch();
        break;
    case Kind::waiting:
        statusLayout->addWidget(hireSpinner(status));
        //: Hire an agent: waiting for the agent's first connection
        m_status = new QLabel(tr("Waiting for the connection…"), status);
        statusLayout->addWidget(m_status);
        statusLayout->addStretch();
        if (!stage.command)
            addGetNewOne();
        break;
    case Kind::connected: {
        //: Hire an agent: the agent connected
        m_status = new QLabel(QStringLiteral("✓ ") + tr("Connected"), status);
        statusLayout->addWidget(m_status);
        statusLayout->addStretch();
        //: Hire an agent: opens a conversation with the hired agent
        m_openChatButton = new QPushButton(tr("Open Chat"), status);
        m_openChatButton->setDefault(true);
        connect(m_openChatButton, &QPushButton::clicked, this, [this] {
            if (m_openChat)
                m_openChat();
        });
        statusLayout->addWidget(m_openChatButton);
        break;
    }
    case Kind::expired:
        //: Hire an agent: the connect command expired
        m_status = new QLabel(tr("The command has expired"), status);
        statusLayout->addWidget(m_status);
        statusLayout->addStretch();
        addGetNewOne();
        break;
    case Kind::failed: {
        const AppError error = stage.error.value_or(AppError(AppError::Kind::unknown, ErrorRecovery::none()));
        auto *block = new QWidget(this);
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(6);
        m_status = new QLabel(error.title(), block);
        QPalette secondary = m_status->palette();
        secondary.setColor(QPalette::WindowText, hireSecondaryColour(this));
        m_status->setPalette(secondary);
        blockLayout->addWidget(m_status);
        auto *message = new QLabel(error.message(), block);
        message->setWordWrap(true);
        blockLayout->addWidget(message);
        if (!m_connection->agent()) {
            m_errorActions = new ErrorActionsView(error, true, {}, m_environment.errors, block);
            blockLayout->addWidget(m_errorActions);
        } else {
            auto *row = new QWidget(block);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->addStretch();
            //: Hire an agent: issues a new connect command
            m_getNewOne = new QPushButton(tr("Get a New One"), row);
            connect(m_getNewOne, &QPushButton::clicked, this, &HireCommandSection::getNewCommand);
            rowLayout->addWidget(m_getNewOne);
            blockLayout->addWidget(row);
        }
        delete status;
        m_layout->addWidget(block);
        return;
    }
    }
    m_layout->addWidget(status);

    if (stage.kind == Kind::waiting && m_connection->checkError()) {
        m_checkError = new QLabel(m_connection->checkError()->title(), this);
        QPalette secondary = m_checkError->palette();
        secondary.setColor(QPalette::WindowText, hireSecondaryColour(this));
        m_checkError->setPalette(secondary);
        m_layout->addWidget(m_checkError);
    }
}

QString HireCommandSection::statusText() const
{
    return m_status ? m_status->text() : QString();
}

QString HireCommandSection::commandText() const
{
    return m_command ? m_command->text() : QString();
}

QString HireCommandSection::noteText() const
{
    return m_note ? m_note->text() : QString();
}

QPushButton *HireCommandSection::getNewOneButton() const
{
    return m_getNewOne;
}

QPushButton *HireCommandSection::openChatButton() const
{
    return m_openChatButton;
}

QWidget *HireCommandSection::copyButton() const
{
    return m_copy;
}

QWidget *HireCommandSection::errorActions() const
{
    return m_errorActions;
}

QString HireCommandSection::checkErrorText() const
{
    return m_checkError ? m_checkError->text() : QString();
}

} // namespace velko
