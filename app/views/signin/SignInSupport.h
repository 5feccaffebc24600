#pragma once

// Small pieces the sign-in screens share: texts in a text style, the
// secondary colour, the application's icon, a centred column of bounded
// width, and the window's default action for a screen that is not a dialog.

#include "app/views/components/ScaledFont.h"

#include <QtGui/QFont>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace velko {

class AccessibilityAnnouncer;
class AppError;

// A plain-text label in a text style that follows the content text scale.
QLabel *signInText(const QString &text, TextStyle style, QWidget *parent,
                   std::optional<QFont::Weight> weight = std::nullopt);
// A push button whose text follows the content text scale.
QPushButton *signInButton(const QString &text, QWidget *parent);
// Draws the widget's text in the secondary colour (the text colour, fainter).
void useSecondaryColour(QWidget *widget);
// Draws the widget's text in red.
void useErrorColour(QWidget *widget);
// Draws a label centred and wrapping.
QLabel *centredWrapping(QLabel *label);

// The application's icon, hidden from screen readers.
class AppIconView : public QWidget
{
    Q_OBJECT
public:
    explicit AppIconView(int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A column of a given width at text scale 1, wider at larger scales, so
// rows of controls keep fitting.
class SignInColumn : public QWidget
{
    Q_OBJECT
public:
    SignInColumn(int width, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    int m_width;
};

// Lays `screen` out with one column of `width` centred in it, flexible space
// of at least `minimumSpace` above and below; returns the column's layout.
QVBoxLayout *centredSignInColumn(QWidget *screen, int width, int minimumSpace = 24);

// Sizes a sheet of fixed width (setFixedWidth) to the height its content
// needs at that width. Rows made since the last call count once shown.
void fitSheetToContent(QWidget *sheet);

// Return and Enter anywhere in the window press `button` while it is visible
// and enabled: the default action of a screen that is not a dialog.
void bindDefaultAction(QPushButton *button);

// "Title. Message": what a screen reader hears when an error comes into view.
QString errorAnnouncement(const AppError &error);
void announceError(AccessibilityAnnouncer *announcer, const AppError &error);

} // namespace velko
