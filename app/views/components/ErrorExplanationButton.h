#pragma once

// A small "info.circle" button for places too narrow for an error's full text
// (banners, attachment chips): a press opens a popover with the error's title
// and explanation, another press closes it. Showing a different error (by
// AppError equality) closes it; the same failure seen again keeps it open.
//
//   auto *info = new velko::ErrorExplanationButton(error, chip);

#include "app/foundation/service/AppError.h"

#include <QtCore/QPointer>
#include <QtWidgets/QToolButton>

class QFrame;
class QLabel;

namespace velko {

class ErrorExplanationButton : public QToolButton
{
    Q_OBJECT

public:
    explicit ErrorExplanationButton(const AppError &error, QWidget *parent = nullptr);
    ~ErrorExplanationButton() override;

    void setError(const AppError &error);
    const AppError &error() const { return m_error; }

    bool showsExplanation() const { return m_showsExplanation; }
    // The open popover, or null.
    QWidget *explanation() const;

    static QString label();

private:
    void toggle();
    void setShowsExplanation(bool shows);

    AppError m_error;
    bool m_showsExplanation = false;
    QPointer<QFrame> m_popover;
};

} // namespace velko
