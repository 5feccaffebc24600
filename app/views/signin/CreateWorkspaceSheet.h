#pragma once

// The "New Company" sheet: a name (at most 100 UTF-16 units), and "Create",
// which asks the sign-in controller to create the company and open it. A
// creation retried with the same name carries the same idempotency key, so
// a reply lost on the way never makes a second company; another name makes
// a new key. A failure keeps the sheet open and says why; a success closes
// it and the controller moves on to the new company.

#include "app/foundation/service/AppError.h"

#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velko {

class AppModel;
class InlineNote;
class SignInErrorLabel;

class CreateWorkspaceSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr qsizetype nameLimit = 100;

    explicit CreateWorkspaceSheet(AppModel &model, QWidget *parent = nullptr);

    bool isWorking() const { return m_isWorking; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *limitNote() const { return m_limit; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null while no failure shows.
    SignInErrorLabel *errorLabel() const { return m_errorLabel; }
    InlineNote *conflictNote() const { return m_conflict; }

    // Called by the creation task when it ends.
    void creationEnded(const std::optional<AppError> &error);

private:
    void nameChanged();
    void create();
    void refresh();
    QString trimmedName() const;

    AppModel &m_model;
    bool m_isWorking = false;
    std::optional<AppError> m_error;
    std::optional<std::pair<QString, QString>> m_attempt; // signature, idempotency key

    QLineEdit *m_name = nullptr;
    QLabel *m_limit = nullptr;
    QVBoxLayout *m_errorSlot = nullptr;
    SignInErrorLabel *m_errorLabel = nullptr;
    InlineNote *m_conflict = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace velko
