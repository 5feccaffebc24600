#pragma once

// ActionErrorRow: the row under a control whose action failed: the error's
// title, its explanation, its recovery buttons and, when the failure can be
// dismissed, a close button.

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
                   ErrorViewEnvironment environment = {}, QWidget *parent = nullptr);

    ErrorActionsView *actions() const { return m_actions; }
    QToolButton *dismissButton() const { return m_dismiss; }

private:
    ErrorActionsView *m_actions = nullptr;
    QToolButton *m_dismiss = nullptr;
};

} // namespace velko
