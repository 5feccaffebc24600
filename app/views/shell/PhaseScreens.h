#pragma once

// The screens the root view shows for the sign-in phases it owns: restoring,
// a sign-in under way, and a failure. Each acts on the one sign-in
// controller of the root model; the next phase the controller sets replaces
// the screen.
// The other phases have their screens in app/views/signin/ and the main
// window.

#include "app/auth/AuthPhase.h"

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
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

} // namespace velko
