#include "app/views/conversation/ConversationExportFlow.h"

#include "app/views/conversation/ConversationDialogQueue.h"

#include "sdk/core/async/CancellationError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace velko {

namespace {

QString exportText(const char *text, const char *comment = nullptr)
{
    return QCoreApplication::translate("ConversationExportFlow", text, comment);
}

// Writes the whole file or nothing.
std::optional<AppError> writeExportFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return AppError(AppError::Kind::unknown, ErrorRecovery::retry(), file.errorString());
    return std::nullopt;
}

// A format as the save dialog's picker names it, with the files it shows.
QString exportFilterName(ConversationModel::ExportFormat format)
{
    if (format == ConversationModel::ExportFormat::json)
        return exportText("JSON", "Export format") + QStringLiteral(" (*.json)");
    return exportText("Markdown", "Export format") + QStringLiteral(" (*.md)");
}

// The format a picker entry stands for, whether it names its files or not.
ConversationModel::ExportFormat exportFormatOfFilter(const QString &filter)
{
    const bool json = filter == exportFilterName(ConversationModel::ExportFormat::json)
                      || filter == exportText("JSON", "Export format");
    return json ? ConversationModel::ExportFormat::json : ConversationModel::ExportFormat::markdown;
}

} // namespace

QString ConversationExportFlow::progressText(const QString &title)
{
    //: Export progress sheet text
    return exportText("Exporting \u201C%1\u201D\u2026", "Export progress sheet text").arg(title);
}

QString ConversationExportFlow::exportFileName(const QString &title, ConversationModel::ExportFormat format)
{
    QString name = title;
    for (const ConversationModel::ExportFormat known : ConversationModel::allExportFormats()) {
        const QString suffix = QLatin1Char('.') + ConversationModel::exportFormatRaw(known);
        if (name.endsWith(suffix, Qt::CaseInsensitive))
            name.chop(suffix.size());
    }
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    // Only spaces and tabs: a line break inside a title is the title's own.
    const auto horizontal = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && horizontal(name.at(begin)))
        ++begin;
    while (end > begin && horizontal(name.at(end - 1)))
        --end;
    name = name.mid(begin, end - begin);
    if (name.isEmpty())
        name = exportText("Conversation", "Default export file name");
    return name + QLatin1Char('.') + ConversationModel::exportFormatRaw(format);
}

ConversationModel::ExportFormat ConversationExportFlow::exportFormatForPath(const QString &path,
                                                                            ConversationModel::ExportFormat picked)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    return ConversationModel::exportFormatFromRaw(extension).value_or(picked);
}

QFileDialog *ConversationExportFlow::makeExportDialog(QWidget *window, const QString &title)
{
    auto *dialog = new QFileDialog(window);
    // Qt's own dialog: it shows the format picker's label and takes the renamed file.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (window)
        dialog->setWindowModality(Qt::WindowModal);
    const QString markdown = exportFilterName(ConversationModel::ExportFormat::markdown);
    const QString json = exportFilterName(ConversationModel::ExportFormat::json);
    dialog->setNameFilters({markdown, json});
    dialog->selectNameFilter(markdown);
    dialog->setLabelText(QFileDialog::FileType, exportText("Format:", "Save panel accessory label"));
    dialog->selectFile(exportFileName(title, ConversationModel::ExportFormat::markdown));
    // Another format renames the file: a name the person typed stays, only a known extension changes.
    QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString &filter) {
        const QString typed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->selectFile(exportFileName(typed, exportFormatOfFilter(filter)));
    });
    return dialog;
}

std::optional<ConversationExportDestination> ConversationExportFlow::chooseWithFileDialog(QWidget *window,
                                                                                          const QString &title)
{
    const std::unique_ptr<QFileDialog> dialog(makeExportDialog(window, title));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog->selectedFiles().constFirst();
    if (path.isEmpty())
        return std::nullopt;
    ConversationExportDestination destination;
    destination.path = path;
    destination.format = exportFormatForPath(path, exportFormatOfFilter(dialog->selectedNameFilter()));
    return destination;
}

ConversationExportFlow::ConversationExportFlow(std::shared_ptr<ConversationModel> model, QString title,
                                               ConversationDialogQueue *queue, QWidget *window, Chooser chooser)
    : QObject(window), m_model(std::move(model)), m_title(std::move(title)), m_queue(queue), m_window(window),
      m_chooser(chooser ? std::move(chooser) : Chooser(&ConversationExportFlow::chooseWithFileDialog))
{
}

ConversationExportFlow::~ConversationExportFlow()
{
    m_task.cancel();
}

void ConversationExportFlow::start()
{
    if (!m_model->sessionId() || m_hasTask)
        return;
    // Not while a sheet is up over the window.
    if ((m_queue && m_queue->shownDialog()) || QApplication::activeModalWidget())
        return;
    m_hasTask = true;
    m_state = State::choosingDestination;
    const auto destination = m_chooser(m_window, m_title);
    if (!destination) {
        m_state = State::none;
        m_hasTask = false;
        return;
    }
    exportTo(*destination);
}

void ConversationExportFlow::retry(const ConversationExportDestination &destination)
{
    if (!m_model->sessionId() || m_hasTask)
        return;
    m_hasTask = true;
    exportTo(destination);
}

void ConversationExportFlow::cancel()
{
    m_task.cancel();
}

void ConversationExportFlow::exportTo(const ConversationExportDestination &destination)
{
    m_state = State::downloading;
    m_failure.reset();
    showProgress();
    m_task = vrax::spawn(exportTask(m_model, QPointer<ConversationExportFlow>(this), destination));
}

vrax::Task<> ConversationExportFlow::exportTask(std::weak_ptr<ConversationModel> weakModel,
                                                QPointer<ConversationExportFlow> flow,
                                                ConversationExportDestination destination)
{
    std::optional<AppError> failure;
    bool cancelled = false;
    try {
        const auto model = weakModel.lock();
        if (!model)
            co_return;
        const QByteArray bytes = co_await model->exportConversation(destination.format);
        failure = writeExportFile(destination.path, bytes);
    } catch (const vrax::CancellationError &) {
        cancelled = true;
    } catch (...) {
        failure = AppError::fromCurrentException();
        cancelled = failure->kind == AppError::Kind::cancelled;
    }
    if (flow)
        flow->finished(destination, cancelled ? std::nullopt : failure);
}

void ConversationExportFlow::finished(const ConversationExportDestination &destination,
                                      const std::optional<AppError> &failure)
{
    m_hasTask = false;
    if (failure) {
        // Asked for before the progress goes, so that it, not another waiting dialog, follows.
        m_state = State::failed;
        m_failure = failure;
        showFailure(destination);
    } else {
        m_state = State::none;
    }
    if (m_queue)
        m_queue->withdraw(ConversationDialogQueue::Slot::exportProgress);
}

void ConversationExportFlow::showProgress()
{
    if (!m_queue)
        return;
    QPointer<ConversationExportFlow> self(this);
    const QString text = progressText(m_title);
    m_queue->request(
        ConversationDialogQueue::Slot::exportProgress,
        [text](QWidget *window) -> QDialog * {
            auto *dialog = new QDialog(window);
            dialog->setFixedWidth(320);
            auto *column = new QVBoxLayout(dialog);
            column->setContentsMargins(24, 24, 24, 24);
            column->setSpacing(14);
            auto *progress = new QProgressBar(dialog);
            progress->setRange(0, 0);
            progress->setTextVisible(false);
            //: Accessibility label of the export progress
            progress->setAccessibleName(exportText("Exporting", "Accessibility label of the export progress"));
            column->addWidget(progress);
            auto *label = new QLabel(text, dialog);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            column->addWidget(label);
            //: Button
            auto *cancel = new QPushButton(exportText("Cancel", "Button"), dialog);
            cancel->setAutoDefault(false);
            column->addWidget(cancel, 0, Qt::AlignCenter);
            QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
            return dialog;
        },
        [self]() {
            // Closed by the person (Cancel, Escape) while the export still runs.
            if (self && self->m_state == State::downloading)
                self->cancel();
        });
}

void ConversationExportFlow::showFailure(const ConversationExportDestination &destination)
{
    if (!m_queue || !m_failure)
        return;
    QPointer<ConversationExportFlow> self(this);
    const AppError error = *m_failure;
    m_queue->request(
        ConversationDialogQueue::Slot::exportFailure,
        [self, error, destination](QWidget *window) -> QDialog * {
            auto *box = new QMessageBox(window);
            box->setIcon(QMessageBox::Warning);
            box->setText(error.title());
            box->setInformativeText(error.message());
            const auto kind = error.recovery.kind();
            if (kind == ErrorRecovery::Kind::retry || kind == ErrorRecovery::Kind::retryAfter) {
                //: Error recovery
                QPushButton *again = box->addButton(exportText("Try Again", "Error recovery"), QMessageBox::AcceptRole);
                box->addButton(exportText("Cancel", "Button"), QMessageBox::RejectRole);
                QObject::connect(again, &QPushButton::clicked, box, [self, destination]() {
                    if (!self)
                        return;
                    self->m_state = State::none;
                    self->m_failure.reset();
                    self->retry(destination);
                });
            } else {
                box->addButton(exportText("OK", "Button"), QMessageBox::RejectRole);
            }
            return box;
        },
        [self]() {
            if (self && self->m_state == State::failed) {
                self->m_state = State::none;
                self->m_failure.reset();
            }
        });
}

} // namespace velko
