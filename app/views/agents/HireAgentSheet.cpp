#include "app/views/agents/HireAgentSheet.h"

#include "app/foundation/runtime/TaskRegistry.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/platform/RemoteImageLoader.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/ErrorActionsView.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <list>

namespace velko {

struct HireSheetTasks
{
    std::list<vrax::TaskHandle<void>> handles;
};

namespace {

QLabel *hireSecondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QLabel *hireSubscriptionTag(QWidget *parent)
{
    //: Tag on a hire catalog entry: it runs on the person's own subscription
    auto *tag = new QLabel(QCoreApplication::translate("HireAgentSheet", "Your subscription"), parent);
    tag->setContentsMargins(7, 1, 7, 1);
    tag->setAutoFillBackground(true);
    QPalette palette = tag->palette();
    palette.setColor(QPalette::Window, QColor(52, 199, 89, 46));
    tag->setPalette(palette);
    return tag;
}

void clearHireLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        else if (QLayout *inner = item->layout())
            clearHireLayout(inner);
        delete item;
    }
}

} // namespace

HireIcon::HireIcon(const std::optional<QUrl> &url, int size, RemoteImageLoader *loader, QWidget *parent)
    : QLabel(parent), m_size(size)
{
    setFixedSize(size, size);
    setAccessibleName(QString());
    showPlaceholder();
    // Only https pictures are fetched: the loader refuses any other address.
    if (!url || !loader || !loader->isAllowed(*url))
        return;
    loader->load(*url, QSize(size, size), this, [this](const QImage &image) {
        if (image.isNull())
            return;
        QPixmap rounded(m_size, m_size);
        rounded.fill(Qt::transparent);
        QPainter painter(&rounded);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, m_size, m_size), 0.22 * m_size, 0.22 * m_size);
        painter.setClipPath(clip);
        painter.drawImage(QRect(0, 0, m_size, m_size),
                          image.scaled(m_size, m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        painter.end();
        setPixmap(rounded);
        m_hasImage = true;
    });
}

void HireIcon::showPlaceholder()
{
    QPixmap placeholder(m_size, m_size);
    placeholder.fill(Qt::transparent);
    QPainter painter(&placeholder);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, m_size, m_size), 0.22 * m_size, 0.22 * m_size);
    QColor glyph = palette().color(QPalette::WindowText);
    glyph.setAlphaF(0.6f);
    painter.setPen(glyph);
    QFont font = painter.font();
    font.setPixelSize(qMax(1, int(0.45 * m_size)));
    painter.setFont(font);
    painter.drawText(QRect(0, 0, m_size, m_size), Qt::AlignCenter, QStringLiteral(">_"));
    painter.end();
    setPixmap(placeholder);
}

HireAgentSheet::HireAgentSheet(HireStart start, HireSheetEnvironment environment, QWidget *parent)
    : QDialog(parent), m_start(std::move(start)), m_environment(std::move(environment)),
      m_pages(new QStackedWidget(this)), m_catalogPage(new QWidget(this)), m_catalogRows(nullptr),
      m_entryPage(new QWidget(this)), m_entryLayout(new QVBoxLayout(m_entryPage)),
      m_tasks(std::make_unique<HireSheetTasks>())
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 520);
    resize(600, 620);
    //: Button and title: hire an agent the person already uses
    setWindowTitle(tr("Hire an Agent"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    //: Button
    auto *doneButton = new QPushButton(tr("Done"), this);
    connect(doneButton, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);

    auto *catalogLayout = new QVBoxLayout(m_catalogPage);
    m_catalogRows = new QVBoxLayout;
    catalogLayout->addLayout(m_catalogRows);
    catalogLayout->addStretch();
    m_entryScroll = new QScrollArea(this);
    m_entryScroll->setWidgetResizable(true);
    m_entryScroll->setWidget(m_entryPage);
    m_pages->addWidget(m_catalogPage);
    m_pages->addWidget(m_entryScroll);

    if (m_start.kind == HireStart::Kind::catalog && m_environment.catalog) {
        connect(m_environment.catalog.get(), &Model::changed, this, &HireAgentSheet::rebuildCatalog);
        rebuildCatalog();
    }
}

HireAgentSheet::~HireAgentSheet()
{
    if (m_connection)
        m_connection->stopPolling();
}

void HireAgentSheet::adopt(vrax::Task<void> task)
{
    if (m_environment.views.tasks) {
        m_environment.views.tasks->spawn(std::move(task));
        return;
    }
    m_tasks->handles.remove_if([](const vrax::TaskHandle<void> &h) { return h.isDone(); });
    m_tasks->handles.push_back(vrax::spawn(std::move(task)));
}

void HireAgentSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    appear();
}

void HireAgentSheet::appear()
{
    const auto client = m_environment.signedInClient ? m_environment.signedInClient() : std::nullopt;
    if (!client)
        return;
    if (m_start.kind == HireStart::Kind::catalog) {
        if (m_environment.catalog)
            adopt(m_environment.catalog->load());
        return;
    }
    if (m_connection || !m_start.agent)
        return;
    m_connection = makeModel<HireConnection>(*client, *m_start.agent);
    m_connection->setOnAgentChanged(m_environment.agentChanged);
    rebuildNewCommandForm();
    adopt(m_connection->newCommand());
}

void HireAgentSheet::done(int result)
{
    // Closing stops the wait; a request on its way still completes.
    if (m_connection)
        m_connection->stopPolling();
    QDialog::done(result);
}

void HireAgentSheet::rebuildNewCommandForm()
{
    const AgentInfo &agent = *m_start.agent;
    const QString name = agent.hire && !agent.hire->catalogName.isEmpty() ? agent.hire->catalogName : agent.name;
    setWindowTitle(name);
    clearHireLayout(m_catalogRows);
    m_rowNames.clear();
    m_section = new HireCommandSection(
        m_connection, name, [this] { openChat(); }, m_environment.views, m_catalogPage);
    m_catalogRows->addWidget(m_section);
    m_pages->setCurrentIndex(0);
}

void HireAgentSheet::rebuildCatalog()
{
    clearHireLayout(m_catalogRows);
    m_rowNames.clear();
    m_catalogStatus = nullptr;
    m_catalogSpinner = nullptr;
    //: Hire an agent subtitle; the argument is the Chief of Staff term
    const QString subtitle = tr("Connect an agent you already use. It runs on your own subscription, and your %1 "
                                "gives it work.")
                                 //: Company lead agent
                                 .arg(tr("Chief of Staff"));
    m_catalogRows->addWidget(hireSecondaryLabel(subtitle, m_catalogPage));

    const auto &state = m_environment.catalog->entries();
    const QList<HireCatalogEntry> held = state.carriedValue().value_or(QList<HireCatalogEntry>());
    for (const HireCatalogEntry &entry : held) {
        auto *row = new QPushButton(m_catalogPage);
        row->setFlat(true);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(new HireIcon(entry.iconURL, 36, m_environment.icons, row), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        QString title = entry.name;
        if (entry.vendor && !entry.vendor->isEmpty())
            title += QStringLiteral("  ") + *entry.vendor;
        auto *name = new QLabel(title, row);
        name->setTextFormat(Qt::PlainText);
        QFont bold = name->font();
        bold.setWeight(QFont::DemiBold);
        name->setFont(bold);
        texts->addWidget(name);
        if (entry.summary && !entry.summary->isEmpty())
            texts->addWidget(hireSecondaryLabel(*entry.summary, row));
        texts->addWidget(hireSubscriptionTag(row), 0, Qt::AlignLeft);
        rowLayout->addLayout(texts, 1);
        row->setMinimumHeight(rowLayout->sizeHint().height());
        row->setAccessibleName(entry.name);
        row->setEnabled(!state.isFailed());
        connect(row, &QPushButton::clicked, this, [this, entry] { showEntry(entry); });
        m_catalogRows->addWidget(row);
        m_rowNames.append(entry.name);
    }
    if (state.isLoading() || state.isIdle()) {
        m_catalogSpinner = hireSpinner(m_catalogPage);
        m_catalogRows->addWidget(m_catalogSpinner, 0, Qt::AlignHCenter);
    } else if (const auto *loaded = state.loadedValue(); loaded && loaded->isEmpty()) {
        //: Hire an agent: the catalog is empty
        m_catalogStatus = hireSecondaryLabel(tr("No agents to hire yet."), m_catalogPage);
        m_catalogRows->addWidget(m_catalogStatus);
    } else if (const AppError *error = state.error()) {
        m_catalogStatus = hireSecondaryLabel(error->title(), m_catalogPage);
        m_catalogRows->addWidget(m_catalogStatus);
        auto *message = new QLabel(error->message(), m_catalogPage);
        message->setWordWrap(true);
        m_catalogRows->addWidget(message);
        const std::weak_ptr<HireCatalog> catalog = m_environment.catalog;
        auto *actions = new ErrorActionsView(
            *error, true,
            [this, catalog] {
                if (auto held = catalog.lock())
                    adopt(held->load());
            },
            m_environment.views.errors, m_catalogPage);
        m_catalogRows->addWidget(actions);
    }
}

void HireAgentSheet::showCatalog()
{
    m_entry.reset();
    m_pages->setCurrentIndex(0);
}

void HireAgentSheet::showEntry(const HireCatalogEntry &entry)
{
    m_entry = entry;
    // A page opened with the agent known already stays at its top.
    m_entryHadAgent = m_connection && m_connection->agent();
    rebuildEntry();
    m_pages->setCurrentIndex(1);
    m_entryScroll->verticalScrollBar()->setValue(0);
}

void HireAgentSheet::followConnection()
{
    if (!m_entry || m_pages->currentIndex() != 1)
        return;
    if (!m_section)
        rebuildEntry();
    const bool hasAgent = m_connection && m_connection->agent();
    const bool agentArrived = hasAgent && !m_entryHadAgent;
    m_entryHadAgent = hasAgent;
    if (agentArrived && m_section)
        scrollToCommand();
}

void HireAgentSheet::scrollToCommand()
{
    // Once the new page is laid out, its command section goes to the top (as
    // far as the page reaches below it).
    QTimer::singleShot(0, this, [this] {
        if (!m_section || m_pages->currentIndex() != 1)
            return;
        // The page takes its new height now, not when the scroll area gets to it.
        m_entryLayout->activate();
        const int width = m_entryPage->width();
        const int height =
            m_entryPage->hasHeightForWidth() ? m_entryPage->heightForWidth(width) : m_entryPage->sizeHint().height();
        m_entryPage->resize(width, qMax(height, m_entryScroll->viewport()->height()));
        QScrollBar *bar = m_entryScroll->verticalScrollBar();
        const int target = m_section->mapTo(m_entryPage, QPoint(0, 0)).y();
        auto *animation = new QPropertyAnimation(bar, "value", bar);
        animation->setDuration(250);
        animation->setEndValue(qMin(target, bar->maximum()));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void HireAgentSheet::rebuildEntry()
{
    clearHireLayout(m_entryLayout);
    m_section = nullptr;
    m_getCommand = nullptr;
    m_docs = nullptr;
    m_requirements = nullptr;
    if (!m_entry)
        return;
    const HireCatalogEntry &entry = *m_entry;
    setWindowTitle(entry.name);

    //: Button: back to the list of agents to hire
    auto *back = new QPushButton(tr("‹ Hire an Agent"), m_entryPage);
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, &HireAgentSheet::showCatalog);
    m_entryLayout->addWidget(back, 0, Qt::AlignLeft);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new HireIcon(entry.iconURL, 48, m_environment.icons, m_entryPage));
    auto *names = new QVBoxLayout;
    auto *name = new QLabel(entry.name, m_entryPage);
    name->setTextFormat(Qt::PlainText);
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.25);
    title.setWeight(QFont::DemiBold);
    name->setFont(title);
    names->addWidget(name);
    if (entry.vendor && !entry.vendor->isEmpty())
        names->addWidget(hireSecondaryLabel(*entry.vendor, m_entryPage));
    header->addLayout(names);
    header->addStretch();
    header->addWidget(hireSubscriptionTag(m_entryPage));
    m_entryLayout->addLayout(header);
    if (entry.summary && !entry.summary->isEmpty())
        m_entryLayout->addWidget(hireSecondaryLabel(*entry.summary, m_entryPage));

    const bool hasRequirements = entry.requirements && !entry.requirements->isEmpty();
    if (hasRequirements || !entry.platforms.isEmpty()) {
        auto *section = new QWidget(m_entryPage);
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 8, 0, 0);
        //: Hire an agent: section with the requirements
        sectionLayout->addWidget(new QLabel(tr("What you need"), section));
        if (hasRequirements)
            sectionLayout->addWidget(hireSecondaryLabel(*entry.requirements, section));
        if (!entry.platforms.isEmpty())
            //: Hire an agent: the operating systems it runs on
            sectionLayout->addWidget(hireSecondaryLabel(
                tr("Runs on") + QStringLiteral(": ") + QLocale().createSeparatedList(entry.platformNames()), section));
        m_requirements = section;
        m_entryLayout->addWidget(section);
    }

    int number = 1;
    for (const HireCatalogEntry::Step &step : entry.steps) {
        auto *stepRow = new QWidget(m_entryPage);
        auto *stepLayout = new QVBoxLayout(stepRow);
        stepLayout->setSpacing(6);
        stepLayout->addWidget(new QLabel(QLocale().toString(number++) + QStringLiteral("  ") + step.title, stepRow));
        if (step.command && !step.command->isEmpty()) {
            auto *commandRow = new QHBoxLayout;
            commandRow->setContentsMargins(20, 0, 0, 0);
            commandRow->addWidget(new CommandText(*step.command, stepRow), 1);
            const QString command = *step.command;
            //: Button
            commandRow->addWidget(
                new CopyButton(
                    tr("Copy"), false, [command] { return command; }, m_environment.views.announcer, stepRow),
                0, Qt::AlignTop);
            stepLayout->addLayout(commandRow);
        }
        m_entryLayout->addWidget(stepRow);
    }

    const bool showSection =
        m_connection && (m_connection->agent() || m_connection->stage().kind != HireConnection::Stage::Kind::issuing);
    if (showSection) {
        m_section = new HireCommandSection(
            m_connection, entry.name, [this] { openChat(); }, m_environment.views, m_entryPage);
        m_entryLayout->addWidget(m_section);
    } else {
        auto *row = new QHBoxLayout;
        const bool issuing = m_connection && m_connection->stage().kind == HireConnection::Stage::Kind::issuing;
        if (issuing)
            row->addWidget(hireSpinner(m_entryPage));
        row->addStretch();
        //: Hire an agent: issues the connect command
        m_getCommand = new QPushButton(tr("Get Command"), m_entryPage);
        m_getCommand->setDefault(true);
        m_getCommand->setEnabled(!issuing);
        connect(m_getCommand, &QPushButton::clicked, this, [this, entry] { getCommand(entry); });
        row->addWidget(m_getCommand);
        m_entryLayout->addLayout(row);
    }

    if (const auto docs = entry.docsLink()) {
        //: Hire an agent: link to the vendor's documentation
        auto *link = new QPushButton(tr("Documentation"), m_entryPage);
        link->setFlat(true);
        const QUrl address = *docs;
        connect(link, &QPushButton::clicked, this, [address] { openExternalLink(address); });
        m_docs = link;
        m_entryLayout->addWidget(link, 0, Qt::AlignLeft);
    }
    m_entryLayout->addStretch();
}

void HireAgentSheet::getCommand(const HireCatalogEntry &entry)
{
    const auto client = m_environment.signedInClient ? m_environment.signedInClient() : std::nullopt;
    if (!client)
        return;
    if (m_connection && m_connection->agent())
        return; // one presentation hires at most one agent
    if (!m_connection) {
        m_connection = makeModel<HireConnection>(*client);
        // The entry page follows the connection until it shows its section,
        // and scrolls to that section once the agent is known.
        connect(m_connection.get(), &Model::changed, this, &HireAgentSheet::followConnection);
    }
    m_connection->setOnAgentChanged(m_environment.agentChanged);
    adopt(m_connection->hire(entry));
    if (m_entry && !m_section)
        rebuildEntry();
}

void HireAgentSheet::openChat()
{
    if (!m_connection || !m_connection->agent())
        return;
    const QString agentId = m_connection->agent()->id;
    m_connection->stopPolling();
    accept();
    if (m_environment.startConversation)
        m_environment.startConversation(agentId);
}

QWidget *HireAgentSheet::currentPage() const
{
    return m_pages->currentIndex() == 0 ? m_catalogPage : m_entryPage;
}

QStringList HireAgentSheet::catalogRowNames() const
{
    return m_rowNames;
}

QString HireAgentSheet::catalogStatusText() const
{
    return m_catalogStatus ? m_catalogStatus->text() : QString();
}

} // namespace velko
