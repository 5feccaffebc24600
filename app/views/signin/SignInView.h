#pragma once

// The first screen of the application, shown while nobody is signed in: Sign
// in with Apple (through the browser), a code sent by e-mail (a sheet), or a
// pasted API key. The screen never changes the phase itself: every attempt
// runs in the sign-in controller, whose next phase replaces the screen. A
// failed attempt comes back as the controller's last failure, shown beside
// the way in that produced it.

#include "app/auth/AuthPhase.h"

#include <QtCore/QPointer>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace velko {

class AppModel;
class BrowserWebSignIn;
class EmailCodeSheet;
class SignInErrorLabel;

// The Sign in with Apple button: a capsule, black on a light window and
// white on a dark one; it keeps the look it was made with.
class AppleSignInButton : public QPushButton
{
    Q_OBJECT
public:
    explicit AppleSignInButton(QWidget *parent = nullptr);

    bool isWhite() const { return m_white; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_white;
};

class SignInView : public QWidget
{
    Q_OBJECT

public:
    SignInView(AppModel &model, std::optional<SignOutReason> reason, QWidget *parent = nullptr);
    ~SignInView() override;

    // The subtitle under the title for why nobody is signed in.
    static QString subtitle(std::optional<SignOutReason> reason);

    // What a person sees and presses (also for tests).
    QLabel *subtitleLabel() const { return m_subtitle; }
    AppleSignInButton *appleButton() const { return m_apple; }
    QPushButton *emailButton() const { return m_email; }
    QToolButton *keyDisclosure() const { return m_disclosure; }
    QLineEdit *keyField() const { return m_key; }
    QPushButton *keySignInButton() const { return m_keySignIn; }
    QPushButton *createKeyLink() const { return m_createKey; }
    bool isKeySectionExpanded() const;
    // The error under the sign-in buttons and the one in the key section; null when none shows.
    SignInErrorLabel *methodErrorLabel() const { return m_methodErrorLabel; }
    SignInErrorLabel *keyErrorLabel() const { return m_keyErrorLabel; }
    EmailCodeSheet *emailCodeSheet() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void startAppleSignIn();
    void showEmailCode();
    void submitKey();
    void keyEdited();
    void setKeySectionExpanded(bool expanded);
    void refresh();
    std::optional<AppError> methodError() const;
    std::optional<AppError> keyError() const;

    AppModel &m_model;
    std::optional<SignOutReason> m_reason;
    std::optional<AppError> m_inlineError;
    std::shared_ptr<BrowserWebSignIn> m_webSignIn;
    bool m_appeared = false;
    bool m_keySectionExpanded = false;
    std::optional<QUuid> m_shownKeyErrorId;

    QLabel *m_subtitle = nullptr;
    AppleSignInButton *m_apple = nullptr;
    QPushButton *m_email = nullptr;
    QVBoxLayout *m_methodErrorSlot = nullptr;
    SignInErrorLabel *m_methodErrorLabel = nullptr;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_keySection = nullptr;
    QLineEdit *m_key = nullptr;
    QVBoxLayout *m_keyErrorSlot = nullptr;
    SignInErrorLabel *m_keyErrorLabel = nullptr;
    QPushButton *m_keySignIn = nullptr;
    QPushButton *m_createKey = nullptr;
    QPointer<EmailCodeSheet> m_sheet;
};

} // namespace velko
