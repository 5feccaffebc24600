#pragma once

// The one row of recovery controls placed under an error's text, so that
// every failure offers the same controls in the same order: "Enter Code…"
// when a two-factor check failed, one control chosen by the error's recovery
// ("Try Again", "Open Settings…", "Sign In Again", or the note "Ask the
// company owner"), and always "Copy Details". "Try Again" needs the operation
// to run again; callers that cannot retry pass none. While it shows an error
// with the status 403 it asks the sign-in controller whether the person lost
// the open company.
//
//   auto *actions = new velko::ErrorActionsView(error, /*wraps=*/true, [this] { reload(); }, environment, banner);
//   actions->setError(newError);    // a new id ends an open code sheet
//
// Main thread only.

#include "app/foundation/service/AppError.h"
#include "app/views/components/ErrorCodePresentation.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace velko {

class CopyDetailsButton;

class ErrorActionsView : public QWidget
{
    Q_OBJECT

public:
    using Retry = std::function<void()>;

    ErrorActionsView(const AppError &error, bool wraps, Retry retry, ErrorViewEnvironment environment,
                     QWidget *parent = nullptr);
    ~ErrorActionsView() override;

    const AppError &error() const { return m_error; }
    // Shows another error; a new id closes an open code sheet, whose late
    // answers then no longer count, and checks a 403 again.
    void setError(const AppError &error);
    bool wraps() const { return m_wraps; }
    // Switches between one row and wrapping lines, keeping the controls.
    void setWraps(bool wraps);
    void setEnvironment(ErrorViewEnvironment environment);

    // Decides again which controls to offer (after a sign-in change).
    void refresh();

    // The controls, in order; hidden ones are not offered.
    QPushButton *enterCodeButton() const { return m_enterCode; }
    QPushButton *recoveryButton() const { return m_recoveryButton; }
    QLabel *ownerNote() const { return m_ownerNote; }
    CopyDetailsButton *copyDetailsButton() const { return m_copyDetails; }
    // Whether the code sheet is up (between "Enter Code…" and its end).
    bool asksForCode() const { return m_asksForCode; }
    const std::shared_ptr<ErrorCodePresentationLifetime> &codeLifetime() const { return m_codeLifetime; }

    static QString tryAgainTitle();
    static QString openSettingsTitle();
    static QString signInAgainTitle();
    static QString enterCodeTitle();
    static QString ownerNoteText();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void relayout();
    void pressEnterCode();
    void pressRecovery();
    void openSettingsPane(SettingsPane pane);
    void startRefusedCompanyCheck();
    void endCodePresentation();

    AppError m_error;
    bool m_wraps;
    Retry m_retry;
    ErrorViewEnvironment m_environment;
    bool m_asksForCode = false;
    std::shared_ptr<ErrorCodePresentationLifetime> m_codeLifetime;
    // The client signed in when "Enter Code…" was last offered.
    std::optional<vrax::VRAXClient> m_codeClient;
    vrax::TaskHandle<void> m_refusedCheck;
    QMetaObject::Connection m_signInConnection;

    QPushButton *m_enterCode;
    QPushButton *m_recoveryButton;
    QLabel *m_ownerNote;
    CopyDetailsButton *m_copyDetails;
};

} // namespace velko
