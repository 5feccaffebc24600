#pragma once

// One error of the conversation shown above the composer with its recovery:
// the error's symbol, title and message (at most two lines, the whole message
// as the tooltip), the explanation button, a dismiss button, and the error's
// recovery controls below. Made afresh for each error shown, so each error is
// announced once, as the banner appears.
//
//   auto *banner = new velko::ActionBanner(error, retry, [model] { model->dismissActionError(); }, env, parent);

#include "app/foundation/service/AppError.h"
#include "app/views/components/ErrorViewEnvironment.h"

#include <QtWidgets/QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace velko {

class AccessibilityAnnouncer;
class ErrorActionsView;

class ActionBanner : public QWidget
{
    Q_OBJECT

public:
    ActionBanner(const AppError &error, std::function<void()> retry, std::function<void()> dismiss,
                 ErrorViewEnvironment environment, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);

    const AppError &error() const { return m_error; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QToolButton *dismissButton() const { return m_dismiss; }
    ErrorActionsView *actions() const { return m_actions; }

    static QString dismissTitle();
    // What is spoken as the banner appears: title, ". ", message.
    static QString announcement(const AppError &error);

private:
    AppError m_error;
    QLabel *m_title;
    QLabel *m_message;
    QToolButton *m_dismiss;
    ErrorActionsView *m_actions;
};

} // namespace velko
