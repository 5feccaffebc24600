#pragma once

// QuickEntryView: the content of the quick-entry panel. The person picks the
// agent, writes, attaches files and sends; while the message is on its way
// the view shows what the send is doing and its ways out (retry, back to the
// draft, stop). Everything lives in the QuickEntryController; the view keeps
// only the file picker and what it shows.
//
//   auto *view = new velko::QuickEntryView(controller, panel);
//   view->onClose = [presenter] { presenter->dismiss(); };
//   view->focusEditor();
//
// Ctrl+Return sends; Escape closes the panel (the panel's own key).

#include "app/quickentry/QuickEntryImport.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFileDialog;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace velko {

class QuickEntryController;

class QuickEntryView : public QWidget
{
    Q_OBJECT

public:
    QuickEntryView(std::shared_ptr<QuickEntryController> controller, QWidget *parent = nullptr);
    ~QuickEntryView() override;

    // Asks for the panel to close.
    std::function<void()> onClose;

    void focusEditor();
    // Opens the file picker for the current draft (window-modal).
    void chooseFiles();
    bool isChoosingFiles() const;

    QPlainTextEdit *editor() const { return m_editor; }
    QPushButton *sendButton() const { return m_send; }

private:
    void refresh();
    void editorChanged();
    void destinationChosen(int index);
    void draftChosen(int index);
    void removeSelectedFile();
    void picked(const QStringList &paths, const QuickEntryFileChoice &choice);

    std::shared_ptr<QuickEntryController> m_controller;
    QComboBox *m_destination;
    QComboBox *m_draftPicker;
    QLabel *m_review;
    QPushButton *m_acknowledge;
    QLabel *m_notice;
    QPushButton *m_openConversation;
    QPlainTextEdit *m_editor;
    QListWidget *m_files;
    QPushButton *m_removeFile;
    QLabel *m_status;
    QPushButton *m_retry;
    QPushButton *m_back;
    QPushButton *m_stop;
    QPushButton *m_choose;
    QPushButton *m_send;
    QPointer<QFileDialog> m_picker;
    bool m_refreshing = false;
};

} // namespace velko
