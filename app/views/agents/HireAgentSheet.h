#pragma once

// The hire sheet: the person browses the hire catalog, opens an entry to read
// what it needs and how to install it, and gets a one-time connect command to
// run on their own machine; the sheet then waits until the agent connects and
// offers to open a chat with it. Opened for an agent hired before, it asks for
// a fresh command at once.
//
//   velko::HireSheetEnvironment environment{...};
//   auto *sheet = new velko::HireAgentSheet(velko::HireStart::catalog(), environment, window);
//   sheet->open();
//
// One presentation hires at most one agent: its connection is made lazily and
// never replaced. Closing the sheet stops the wait; a hire or command request
// already sent still completes (under the environment's task registry) and
// still reaches the agent directory. Icons come from the https-only picture
// loader; documentation links open through the link guard (https only).

#include "app/agents/HireCatalog.h"
#include "app/agents/HireConnection.h"
#include "app/views/agents/HireCommandSection.h"

#include "sdk/core/VRAXClient.h"

#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace velko {

class RemoteImageLoader;

struct HireSheetEnvironment
{
    // The signed-in client now; none: nothing is asked of the platform.
    std::function<std::optional<vrax::VRAXClient>()> signedInClient;
    std::shared_ptr<HireCatalog> catalog;
    // Every agent record a hire receives (the agent directory's upsert).
    std::function<void(const AgentInfo &)> agentChanged;
    // Opens a new conversation with the agent.
    std::function<void(const QString &agentId)> startConversation;
    // Fetches catalog icons (https only); none: the placeholder stays.
    RemoteImageLoader *icons = nullptr;
    HireViewEnvironment views;
};

// A catalog entry's icon, or a terminal placeholder while it is missing.
class HireIcon : public QLabel
{
    Q_OBJECT
public:
    HireIcon(const std::optional<QUrl> &url, int size, RemoteImageLoader *loader, QWidget *parent = nullptr);
    bool hasImage() const { return m_hasImage; }

private:
    void showPlaceholder();
    int m_size;
    bool m_hasImage = false;
};

class HireAgentSheet : public QDialog
{
    Q_OBJECT

public:
    HireAgentSheet(HireStart start, HireSheetEnvironment environment, QWidget *parent = nullptr);
    ~HireAgentSheet() override;

    const HireStart &start() const { return m_start; }
    const std::shared_ptr<HireConnection> &connection() const { return m_connection; }

    // The entry page of `entry` (the catalog stays underneath).
    void showEntry(const HireCatalogEntry &entry);
    void showCatalog();
    // "Get Command" on an entry page.
    void getCommand(const HireCatalogEntry &entry);
    // "Open Chat": stops the wait, closes the sheet, opens the conversation.
    void openChat();

    // What is on screen, for tests.
    QWidget *currentPage() const;
    HireCommandSection *commandSection() const { return m_section; }
    QPushButton *getCommandButton() const { return m_getCommand; }
    QStringList catalogRowNames() const;
    QString catalogStatusText() const;
    QWidget *documentationLink() const { return m_docs; }
    QWidget *catalogSpinner() const { return m_catalogSpinner; }
    QScrollArea *entryScrollArea() const { return m_entryScroll; }
    QWidget *requirementsSection() const { return m_requirements; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void appear();
    void rebuildCatalog();
    void rebuildEntry();
    void rebuildNewCommandForm();
    void followConnection();
    void scrollToCommand();
    void adopt(vrax::Task<void> task);

    HireStart m_start;
    HireSheetEnvironment m_environment;
    std::shared_ptr<HireConnection> m_connection;
    std::optional<HireCatalogEntry> m_entry;
    QStackedWidget *m_pages;
    QWidget *m_catalogPage;
    QVBoxLayout *m_catalogRows;
    QLabel *m_catalogStatus = nullptr;
    QWidget *m_entryPage;
    QVBoxLayout *m_entryLayout;
    QScrollArea *m_entryScroll = nullptr;
    QWidget *m_catalogSpinner = nullptr;
    bool m_entryHadAgent = false;
    HireCommandSection *m_section = nullptr;
    QPushButton *m_getCommand = nullptr;
    QWidget *m_docs = nullptr;
    QWidget *m_requirements = nullptr;
    QStringList m_rowNames;
    bool m_appeared = false;
    std::unique_ptr<struct HireSheetTasks> m_tasks;
};

} // namespace velko
