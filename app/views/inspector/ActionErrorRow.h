#pragma once

// ActionErrorRow: the row under a control whose action failed: the error's
// title, its explanation, its recovery buttons and, when the failure can be
// dismissed, a close button. Inside the settings window a missing permission
// whose recovery would open the settings asks for the company owner instead.

#include "app/foundation/service/AppError.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QWidget>

#include <functional>

class QToolButton;

namespace velko {

class ErrorActionsView;

class ActionErrorRow : public QWidget
{
    Q_OBJECT

public:
    ActionErrorRow(const AppError &error, std::function<void()> retry, std::function<void()> dismiss,
                   ErrorViewEnvironment environment = {}, QWidget *parent = nullptr, bool isInSettings = false);

    // The error as the row shows it.
    const AppError &error() const { return m_error; }

    ErrorActionsView *actions() const { return m_actions; }
    QToolButton *dismissButton() const { return m_dismiss; }

private:
    AppError m_error;
    ErrorActionsView *m_actions = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace velko
