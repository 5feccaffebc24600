#include "app/views/signin/SignInView.h"

#include "app/auth/AuthController.h"
#include "app/auth/BrowserWebSignIn.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/platform/APIKeyFormat.h"
#include "app/platform/CredentialStore.h"
#include "app/shell/AppModel.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/EmailCodeSheet.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInSupport.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

namespace velko {

namespace {

vrax::Task<> signInViewKeySubmitted(std::weak_ptr<AuthController> weak, QString key)
{
    if (const auto auth = weak.lock())
        co_await auth->signInWithKey(std::move(key));
}

vrax::Task<> signInViewAppleStarted(std::weak_ptr<AuthController> weak, AuthController::Authenticate authenticate)
{
    if (const auto auth = weak.lock())
        co_await auth->startWebSignIn(std::move(authenticate));
}

// Spaces and tabs only, as the button's enabling reads the field.
QString withoutSpacesAndTabs(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QPushButton *signInLink(const QString &text, QWidget *parent)
{
    auto *link = new QPushButton(text, parent);
    styleAsLink(link);
    ScaledFont::apply(link, TextStyle::caption);
    return link;
}

} // namespace

// --- AppleSignInButton -----------------------------------------------------------

AppleSignInButton::AppleSignInButton(QWidget *parent) : QPushButton(parent)
{
    //: The Sign in with Apple button; the sign-in runs in the browser.
    setText(tr("Sign in with Apple"));
    setAccessibleName(text());
    // The style follows the look of the window when the button is made.
    m_white = palette().color(QPalette::Window).lightness() < 128;
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(30);
}

QSize AppleSignInButton::sizeHint() const
{
    const QSize text = fontMetrics().size(Qt::TextSingleLine, QPushButton::text());
    return {text.width() + 40, std::max(30, text.height() + 12)};
}

void AppleSignInButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    const QColor fill = m_white ? Qt::white : Qt::black;
    const QColor ink = m_white ? Qt::black : Qt::white;
    painter.fillPath(capsule, isDown() ? fill.darker(120) : fill);
    if (m_white)
        painter.strokePath(capsule, QPen(QColor(0, 0, 0, 60)));
    if (hasFocus()) {
        QPen ring(palette().color(QPalette::Highlight), 2);
        painter.strokePath(capsule, ring);
    }
    painter.setPen(ink);
    QFont f = font();
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- SignInView --------------------------------------------------------------------

QString SignInView::subtitle(std::optional<SignOutReason> reason)
{
    if (reason) {
        switch (*reason) {
        case SignOutReason::sessionEnded:
        case SignOutReason::keyRevoked:
            //: Sign-in subtitle after the session ended or the key was revoked.
            return tr("Your session ended. Sign in to continue.");
        case SignOutReason::accountDeleted:
            //: Sign-in subtitle after the account was deleted.
            return tr("Your account was deleted.");
        case SignOutReason::appleIDRevoked:
            //: Sign-in subtitle after the Apple Account stopped signing in.
            return tr("Your Apple Account no longer signs in to Velko AI. Sign in again to continue.");
        case SignOutReason::appleAccountTransferred:
            //: Sign-in subtitle after Sign in with Apple changed.
            return tr("Velko AI changed how it works with Sign in with Apple. Sign in with Apple again to continue.");
        case SignOutReason::userRequested:
        case SignOutReason::noStoredCredentials:
            break;
        }
    }
    //: Sign-in subtitle.
    return tr("Sign in to start a conversation with your Chief of Staff.");
}

SignInView::SignInView(AppModel &model, std::optional<SignOutReason> reason, QWidget *parent)
    : QWidget(parent), m_model(model), m_reason(reason),
      m_webSignIn(std::make_shared<BrowserWebSignIn>(&model.callbacks()))
{
    QVBoxLayout *column = centredSignInColumn(this, 340);

    // Header.
    column->addWidget(new AppIconView(96, this), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    //: Title of the sign-in screen: the product's name.
    QLabel *title = signInText(tr("Velko AI"), TextStyle::largeTitle, this, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(6);
    m_subtitle = centredWrapping(signInText(subtitle(reason), TextStyle::body, this));
    useSecondaryColour(m_subtitle);
    column->addWidget(m_subtitle);
    column->addSpacing(28);

    // The two ways in.
    m_apple = new AppleSignInButton(this);
    ScaledFont::apply(m_apple, TextStyle::body);
    connect(m_apple, &QPushButton::clicked, this, &SignInView::startAppleSignIn);
    column->addWidget(m_apple);
    column->addSpacing(12);
    //: Button that opens the sheet for signing in with a code sent by e-mail.
    m_email = signInButton(tr("Sign In with Email…"), this);
    m_email->setMinimumHeight(30);
    connect(m_email, &QPushButton::clicked, this, &SignInView::showEmailCode);
    column->addWidget(m_email);
    m_methodErrorSlot = new QVBoxLayout;
    m_methodErrorSlot->setContentsMargins(0, 10, 0, 0);
    column->addLayout(m_methodErrorSlot);
    column->addSpacing(20);

    // The key section.
    m_disclosure = new QToolButton(this);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setArrowType(Qt::RightArrow);
    //: Disclosure that shows the field for a pasted API key.
    m_disclosure->setText(tr("Sign In with an API Key"));
    ScaledFont::apply(m_disclosure, TextStyle::callout);
    useSecondaryColour(m_disclosure);
    connect(m_disclosure, &QToolButton::clicked, this, [this]() { setKeySectionExpanded(!isKeySectionExpanded()); });
    column->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_keySection = new QWidget(this);
    auto *keyColumn = new QVBoxLayout(m_keySection);
    keyColumn->setContentsMargins(0, 8, 0, 0);
    keyColumn->setSpacing(8);
    m_key = new QLineEdit(m_keySection);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setPlaceholderText(QString::fromLatin1(apiKeyPrefix) + QStringLiteral("…"));
    //: Accessible name of the field for a pasted API key.
    m_key->setAccessibleName(tr("API Key"));
    ScaledFont::apply(m_key, TextStyle::body, std::nullopt, FontDesign::monospaced);
    connect(m_key, &QLineEdit::textEdited, this, &SignInView::keyEdited);
    // Where the window's default action does not take Return first.
    connect(m_key, &QLineEdit::returnPressed, this, &SignInView::submitKey);
    connect(m_key, &QLineEdit::textChanged, this,
            [this]() { m_keySignIn->setEnabled(!withoutSpacesAndTabs(m_key->text()).isEmpty()); });
    keyColumn->addWidget(m_key);
    QLabel *help = signInText(
        //: Help under the API key field; Keychain is the desktop's keyring.
        tr("A key opens one company and is stored in the keyring."), TextStyle::caption, m_keySection);
    help->setWordWrap(true);
    useSecondaryColour(help);
    keyColumn->addWidget(help);
    m_keyErrorSlot = new QVBoxLayout;
    m_keyErrorSlot->setContentsMargins(0, 0, 0, 0);
    keyColumn->addLayout(m_keyErrorSlot);
    auto *keyRow = new QHBoxLayout;
    keyRow->setContentsMargins(0, 0, 0, 0);
    const QUrl keyPage = webPage(QStringLiteral("browser/settings/api-keys"));
    //: Link to the page where API keys are made; the argument is the site's host name.
    m_createKey = signInLink(tr("Create a Key on %1").arg(defaultWebOrigin().host()), m_keySection);
    m_createKey->setToolTip(keyPage.toString());
    connect(m_createKey, &QPushButton::clicked, this, [keyPage]() { openExternalLink(keyPage); });
    keyRow->addWidget(m_createKey);
    keyRow->addStretch(1);
    //: Button that signs in with the pasted API key.
    m_keySignIn = signInButton(tr("Sign In with Key"), m_keySection);
    m_keySignIn->setEnabled(false);
    connect(m_keySignIn, &QPushButton::clicked, this, &SignInView::submitKey);
    keyRow->addWidget(m_keySignIn);
    keyColumn->addLayout(keyRow);
    m_keySection->setVisible(false);
    column->addWidget(m_keySection);
    bindDefaultAction(m_keySignIn);

    // Footer.
    column->addSpacing(24);
    column->addStretch(1);
    QLabel *terms = centredWrapping(signInText(
        //: Footer of the sign-in screen.
        tr("By continuing, you agree to the Velko AI terms and privacy policy."), TextStyle::caption, this));
    useSecondaryColour(terms);
    column->addWidget(terms);
    column->addSpacing(4);
    auto *links = new QHBoxLayout;
    links->setSpacing(12);
    links->addStretch(1);
    //: Link to the terms of use (as in the Help menu).
    QPushButton *termsLink = signInLink(tr("Terms of Use"), this);
    connect(termsLink, &QPushButton::clicked, this, []() { openExternalLink(webPage(QStringLiteral("terms"))); });
    //: Link to the privacy policy (as in the Help menu).
    QPushButton *privacyLink = signInLink(tr("Privacy Policy"), this);
    connect(privacyLink, &QPushButton::clicked, this, []() { openExternalLink(webPage(QStringLiteral("privacy"))); });
    links->addWidget(termsLink);
    links->addWidget(privacyLink);
    links->addStretch(1);
    column->addLayout(links);
    column->addSpacing(20);

    connect(m_model.auth().get(), &Model::changed, this, &SignInView::refresh);
    refresh();
}

SignInView::~SignInView() = default;

EmailCodeSheet *SignInView::emailCodeSheet() const
{
    return m_sheet;
}

bool SignInView::isKeySectionExpanded() const
{
    return m_keySectionExpanded;
}

void SignInView::setKeySectionExpanded(bool expanded)
{
    m_keySectionExpanded = expanded;
    m_disclosure->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_keySection->setVisible(expanded);
}

std::optional<AppError> SignInView::methodError() const
{
    const auto &failure = m_model.auth()->signInError();
    if (!failure || failure->method == SignInMethod::apiKey)
        return std::nullopt;
    return failure->error;
}

std::optional<AppError> SignInView::keyError() const
{
    if (m_inlineError)
        return m_inlineError;
    const auto &failure = m_model.auth()->signInError();
    if (failure && failure->method == SignInMethod::apiKey)
        return failure->error;
    return std::nullopt;
}

void SignInView::refresh()
{
    const AuthController &auth = *m_model.auth();
    if (const auto *reason = auth.phase().signOutReason())
        m_reason = *reason;
    m_subtitle->setText(subtitle(m_reason));

    const std::optional<AppError> method = methodError();
    if (!method || !m_methodErrorLabel || m_methodErrorLabel->error().id != method->id) {
        delete m_methodErrorLabel;
        m_methodErrorLabel = nullptr;
        if (method) {
            m_methodErrorLabel = new SignInErrorLabel(*method, m_model.announcer(), this);
            m_methodErrorSlot->addWidget(m_methodErrorLabel);
        }
    }

    const std::optional<AppError> key = keyError();
    if (!key || !m_keyErrorLabel || m_keyErrorLabel->error().id != key->id) {
        delete m_keyErrorLabel;
        m_keyErrorLabel = nullptr;
        if (key) {
            m_keyErrorLabel = new SignInErrorLabel(*key, m_model.announcer(), m_keySection);
            m_keyErrorSlot->addWidget(m_keyErrorLabel);
        }
    }
    // A new key error always comes into view, even in a collapsed section;
    // one going away never collapses it.
    const std::optional<QUuid> keyId = key ? std::optional(key->id) : std::nullopt;
    if (m_appeared && keyId != m_shownKeyErrorId && keyId)
        setKeySectionExpanded(true);
    m_shownKeyErrorId = keyId;
}

void SignInView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_appeared)
        return;
    m_appeared = true;
    if (keyError() || !m_key->text().isEmpty())
        setKeySectionExpanded(true);
}

void SignInView::startAppleSignIn()
{
    m_model.auth()->clearSignInError();
    // The task holds the web sign-in while it waits: the screen goes away as
    // soon as the controller starts authenticating.
    const std::shared_ptr<BrowserWebSignIn> web = m_webSignIn;
    AuthController::Authenticate authenticate = [web](QUrl start) { return web->signIn(std::move(start)); };
    m_model.tasks().spawn(signInViewAppleStarted(m_model.auth(), std::move(authenticate)));
}

void SignInView::showEmailCode()
{
    m_model.auth()->clearSignInError();
    if (m_sheet)
        return;
    m_sheet = new EmailCodeSheet(m_model, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

void SignInView::submitKey()
{
    m_inlineError.reset();
    const QString key = m_key->text().trimmed();
    if (key.isEmpty()) {
        refresh();
        return;
    }
    if (isWellFormedAPIKey(key)) {
        refresh();
        m_model.tasks().spawn(signInViewKeySubmitted(m_model.auth(), key));
        return;
    }
    m_inlineError = AppError(AppError::Kind::invalidKeyFormat, ErrorRecovery::none());
    refresh();
}

void SignInView::keyEdited()
{
    m_inlineError.reset();
    const auto &failure = m_model.auth()->signInError();
    if (failure && failure->method == SignInMethod::apiKey)
        m_model.auth()->clearSignInError(); // refreshes through changed()
    refresh();
}

} // namespace velko
