#pragma once

// The screens the root view shows for the sign-in phases it owns: restoring,
// a sign-in under way, and a failure. Each acts on the one sign-in
// controller of the root model; the next phase the controller sets replaces
// the screen.
//
// Until the sign-in and company views exist, the other phases show plain
// stand-ins (a key field for signing in, the company list, the consent
// question, and the signed-in company where the main window goes).

#include "app/auth/AuthPhase.h"

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velko {

class AppModel;

// "Signing in…" while the stored keys are read.
class RestoringView : public QWidget
{
    Q_OBJECT
public:
    explicit RestoringView(QWidget *parent = nullptr);
};

// A sign-in or the identity lookup under way, with "Cancel" (Escape).
class AuthenticatingView : public QWidget
{
    Q_OBJECT
public:
    AuthenticatingView(AppModel &model, std::optional<SignInMethod> method, QWidget *parent = nullptr);

    static QString label(std::optional<SignInMethod> method);
};

// The failure of the phase `failed`: what went wrong and the ways on.
class AuthFailureView : public QWidget
{
    Q_OBJECT
public:
    AuthFailureView(AppModel &model, const AppError &error, QWidget *parent = nullptr);

    QPushButton *backToCompaniesButton() const { return m_backToCompanies; }

private:
    QPushButton *m_backToCompanies = nullptr;
};

// Stand-in for the sign-in screen: a pasted API key.
class KeySignInStandIn : public QWidget
{
    Q_OBJECT
public:
    KeySignInStandIn(AppModel &model, QWidget *parent = nullptr);

private:
    QLineEdit *m_key = nullptr;
};

// Stand-in for the company picker, the Head Agent set-up, the consent page
// and the main window: what the phase is about, with its one way on.
class PhaseStandIn : public QWidget
{
    Q_OBJECT
public:
    PhaseStandIn(AppModel &model, const AuthPhase &phase, QWidget *parent = nullptr);
};

} // namespace velko
