#pragma once

// Saves the conversation to a file: the person picks a place and a format
// (Markdown or JSON), the export is fetched from the platform and written
// there whole (a failed or cancelled export writes nothing), a window-modal
// "Exporting “title”…" with Cancel (Escape) stands while it runs, and a
// failure shows an alert with "Try Again" for a failure worth retrying, which
// writes the same place and format again without asking.

#include "app/conversations/ConversationModel.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace velko {

class ConversationDialogQueue;

struct ConversationExportDestination
{
    QString path;
    ConversationModel::ExportFormat format = ConversationModel::ExportFormat::markdown;
    friend bool operator==(const ConversationExportDestination &, const ConversationExportDestination &) = default;
};

class ConversationExportFlow : public QObject
{
    Q_OBJECT

public:
    enum class State { none, choosingDestination, downloading, failed };
    // Asks where to save; none when the person cancels.
    using Chooser = std::function<std::optional<ConversationExportDestination>(QWidget *window, const QString &title)>;

    ConversationExportFlow(std::shared_ptr<ConversationModel> model, QString title, ConversationDialogQueue *queue,
                           QWidget *window, Chooser chooser = {});
    ~ConversationExportFlow() override;

    void start();
    void retry(const ConversationExportDestination &destination);
    void cancel();

    State state() const { return m_state; }
    const std::optional<AppError> &failure() const { return m_failure; }
    bool isRunning() const { return m_task.isValid() && !m_task.isDone(); }

    // The save dialog, with the format picker ("Markdown", "JSON") below it.
    static std::optional<ConversationExportDestination> chooseWithFileDialog(QWidget *window, const QString &title);
    // That dialog before it is shown (the caller owns it): the title's file
    // name in Markdown; picking another format renames the file to match.
    static QFileDialog *makeExportDialog(QWidget *window, const QString &title);
    static QString progressText(const QString &title);
    // The file name offered for a title: a known export extension at its end
    // is dropped, "/" and ":" become "-", spaces and tabs around it go, an
    // empty name becomes "Conversation", and the format's extension follows.
    static QString exportFileName(const QString &title, ConversationModel::ExportFormat format);
    // The format a chosen file is written in: its extension's (".md",
    // ".json", in any case), else the one picked in the dialog.
    static ConversationModel::ExportFormat exportFormatForPath(const QString &path,
                                                               ConversationModel::ExportFormat picked);

private:
    void exportTo(const ConversationExportDestination &destination);
    void finished(const ConversationExportDestination &destination, const std::optional<AppError> &failure);
    void showProgress();
    void showFailure(const ConversationExportDestination &destination);
    static vrax::Task<> exportTask(std::weak_ptr<ConversationModel> model, QPointer<ConversationExportFlow> flow,
                                   ConversationExportDestination destination);

    std::shared_ptr<ConversationModel> m_model;
    QString m_title;
    QPointer<ConversationDialogQueue> m_queue;
    QPointer<QWidget> m_window;
    Chooser m_chooser;
    State m_state = State::none;
    std::optional<AppError> m_failure;
    vrax::TaskHandle<> m_task;
    bool m_hasTask = false;
};

} // namespace velko
