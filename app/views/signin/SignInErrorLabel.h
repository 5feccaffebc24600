#pragma once

// The error block of the sign-in screens: the error's symbol, its title in
// red and its explanation, and a button that copies the technical details.
// Screen readers hear the title and message together, and once each time the
// block comes into view.

#include "app/foundation/service/AppError.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace velko {

class AccessibilityAnnouncer;
class CopyDetailsButton;

class SignInErrorLabel : public QWidget
{
    Q_OBJECT

public:
    SignInErrorLabel(const AppError &error, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);

    const AppError &error() const { return m_error; }
    QString titleText() const;
    QString messageText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    AppError m_error;
    AccessibilityAnnouncer *m_announcer;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    bool m_inView = false;
};

} // namespace velko
