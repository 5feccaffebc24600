#pragma once

// The sheet that signs a person in with a one-time code sent by e-mail. Two
// steps: the address (and "Send Code"), then the six-digit code (and "Sign
// In"). One request runs at a time; "Send Again" waits 60 seconds after each
// code sent, or as long as the platform asks after a refusal. An accepted
// code closes the sheet and hands the key it was exchanged for to the
// sign-in controller, which carries the sign-in on; Cancel (Escape) and
// "Change Email" drop whatever a running request brings back.

#include "app/foundation/service/AppError.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtWidgets/QDialog>

#include <chrono>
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

class EmailCodeSheet : public QDialog
{
    Q_OBJECT

public:
    enum class Step { email, code };
    enum class Work { requestingCode, verifying };

    explicit EmailCodeSheet(AppModel &model, QWidget *parent = nullptr);
    ~EmailCodeSheet() override;

    Step step() const { return m_step; }
    bool isBusy() const { return m_work.isValid() && !m_work.isDone() && !m_workEnded; }
    bool canResend() const { return !m_coolingDownUntil; }

    // What a person sees and presses (also for tests).
    QLabel *titleLabel() const { return m_title; }
    QLabel *helpLabel() const { return m_help; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *codeField() const { return m_code; }
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *changeEmailButton() const { return m_changeEmail; }
    QPushButton *sendAgainButton() const { return m_sendAgain; }
    QProgressBar *progress() const { return m_progress; }
    SignInErrorLabel *errorLabel() const { return m_errorLabel; }
    InlineNote *resentNote() const { return m_resentNote; }

    // The error as the sheet shows it: in the code step, a refused code reads
    // as "Code Not Accepted".
    static AppError shownError(const AppError &error, Step step);

    // Called by the request tasks when they end (not cancelled).
    void codeSent(const QString &address, bool wasResend);
    void requestFailed(const AppError &error, bool wasSend);
    void codeVerified(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void sendCode();
    void verifyCode();
    void changeEmail();
    void filterCode();
    void startCoolDown(std::chrono::nanoseconds length);
    void refresh();
    QString trimmedAddress() const;

    AppModel &m_model;
    Step m_step = Step::email;
    Work m_kind = Work::requestingCode;
    vrax::TaskHandle<void> m_work;
    bool m_workEnded = false; // the running request has reported its outcome
    vrax::TaskHandle<void> m_coolDown;
    std::optional<AppError> m_error;
    std::optional<std::chrono::nanoseconds> m_coolingDownUntil; // on the continuous clock
    std::optional<QString> m_resentTo;
    bool m_appeared = false;
    bool m_moveFocusToCode = false;

    QLabel *m_title = nullptr;
    QLabel *m_help = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_code = nullptr;
    QVBoxLayout *m_messageSlot = nullptr;
    SignInErrorLabel *m_errorLabel = nullptr;
    InlineNote *m_resentNote = nullptr;
    QPushButton *m_changeEmail = nullptr;
    QPushButton *m_sendAgain = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
};

} // namespace velko
