#pragma once

// The banner a sidebar section shows where a load failed: the error's symbol
// and title, its message, and the recovery buttons with a retry. Its text
// wraps; it is never cut off, and it is not a selectable row.
//
//   auto *banner = new ListErrorBanner(error, [this] { retry(); }, errorEnvironment, list->viewport());

#include "app/foundation/service/AppError.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;

namespace velko {

class ErrorActionsView;

class ListErrorBanner : public QWidget
{
    Q_OBJECT

public:
    ListErrorBanner(const AppError &error, std::function<void()> retry, ErrorViewEnvironment environment,
                    QWidget *parent = nullptr);

    const AppError &error() const { return m_error; }
    ErrorActionsView *actions() const { return m_actions; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    AppError m_error;
    QLabel *m_title;
    QLabel *m_message;
    ErrorActionsView *m_actions;
};

} // namespace velko
