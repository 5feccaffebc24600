#pragma once

// "Copy Details": copies an error's technical details (kind, status, code,
// request id, detail and the time of the copy), styled as a link.
//
//   auto *copy = new velko::CopyDetailsButton(error, announcer, row);

#include "app/foundation/service/AppError.h"
#include "app/views/components/CopyButton.h"

namespace velko {

class CopyDetailsButton : public CopyButton
{
    Q_OBJECT

public:
    CopyDetailsButton(const AppError &error, AccessibilityAnnouncer *announcer, QWidget *parent = nullptr);

    void setError(const AppError &error) { m_error = error; }
    const AppError &error() const { return m_error; }

    static QString title();

private:
    AppError m_error;
};

// Styles a button as a link: no frame, the link colour, a pointing hand.
void styleAsLink(QPushButton *button);

} // namespace velko
