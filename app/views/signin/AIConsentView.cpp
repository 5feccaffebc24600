#include "app/views/signin/AIConsentView.h"

#include "app/auth/AIConsent.h"
#include "app/auth/AuthController.h"
#include "app/foundation/service/ExternalLinks.h"
#include "app/shell/AppModel.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/CopyDetailsButton.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/SignInSupport.h"

#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace velko {

namespace {

vrax::Task<> consentSignOut(std::weak_ptr<AuthController> weak)
{
    if (const auto auth = weak.lock())
        co_await auth->signOut(SignOutReason::userRequested);
}

// One explanation row: a symbol, a heading and its text, read as one element.
QWidget *consentRow(const QString &symbol, const QString &heading, const QString &body, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(row);
    icon->setFixedWidth(28);
    icon->setPixmap(symbolIcon(symbol, parent->palette().color(QPalette::Highlight), 22).pixmap(22, 22));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    hideFromAccessibility(icon);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = signInText(heading, TextStyle::headline, row);
    QLabel *text = signInText(body, TextStyle::body, row);
    text->setWordWrap(true);
    useSecondaryColour(text);
    texts->addWidget(title);
    texts->addWidget(text);
    layout->addLayout(texts, 1);
    row->setAccessibleName(heading + QStringLiteral(", ") + body);
    hideFromAccessibility(title);
    hideFromAccessibility(text);
    return row;
}

} // namespace

AIConsentView::AIConsentView(AppModel &model, std::optional<Identity> identity, QWidget *parent)
    : QWidget(parent), m_model(model)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    //: Accessible name of the scrolling consent page.
    scroll->setAccessibleName(tr("Share Your Data with AI?"));
    auto *page = new QWidget(scroll);
    scroll->setWidget(page);
    QVBoxLayout *column = centredSignInColumn(page, 400);

    column->addWidget(new AppIconView(96, page), 0, Qt::AlignHCenter);
    column->addSpacing(16);
    //: Title of the page that asks consent to share data with the AI models.
    QLabel *title = centredWrapping(signInText(tr("Share Your Data with AI?"), TextStyle::title, page, QFont::Bold));
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);
    column->addSpacing(6);
    QLabel *intro = centredWrapping(signInText(
        //: Consent page introduction.
        tr("Agents in Velko AI run on AI models. Before anything is shared with them, Velko AI asks for your "
           "permission."),
        TextStyle::body, page));
    useSecondaryColour(intro);
    column->addWidget(intro);
    column->addSpacing(24);

    //: Consent page row heading and text.
    column->addWidget(consentRow(QStringLiteral("doc.text"), tr("What is shared"),
                                 tr("Your messages, the files you attach, and content from services you connect."),
                                 page));
    column->addSpacing(16);
    column->addWidget(consentRow(QStringLiteral("server.rack"),
                                 //: Consent page row heading and text.
                                 tr("Who receives it"),
                                 tr("The AI models that run the agents, through the Velko platform. Some of these "
                                    "models are provided by third parties."),
                                 page));
    column->addSpacing(16);
    column->addWidget(consentRow(QStringLiteral("bubble.left.and.text.bubble.right"),
                                 //: Consent page row heading and text.
                                 tr("Why"), tr("So agents can answer you and act on your behalf."), page));
    column->addSpacing(16);

    m_scope = centredWrapping(
        signInText(AIConsent::scopeDescription(identity ? &*identity : nullptr), TextStyle::callout, page));
    useSecondaryColour(m_scope);
    column->addWidget(m_scope);
    column->addSpacing(16);

    const QUrl privacy = webPage(QStringLiteral("privacy"));
    //: Link to the privacy policy (as in the Help menu).
    m_privacy = signInButton(tr("Privacy Policy"), page);
    styleAsLink(m_privacy);
    m_privacy->setToolTip(privacy.toString());
    connect(m_privacy, &QPushButton::clicked, this, [privacy]() { openExternalLink(privacy); });
    column->addWidget(m_privacy, 0, Qt::AlignHCenter);
    column->addSpacing(24);

    QLabel *choice = centredWrapping(signInText(
        //: Consent page: the two choices.
        tr("To use Velko AI, allow data sharing with AI models or sign out."), TextStyle::callout, page));
    useSecondaryColour(choice);
    column->addWidget(choice);
    column->addSpacing(12);
    //: Button that allows sharing data with the AI models.
    m_allow = signInButton(tr("Allow"), page);
    m_allow->setMinimumHeight(30);
    // Deliberately not a default button: see the Return guard.
    m_allow->setAutoDefault(false);
    connect(m_allow, &QPushButton::clicked, this, &AIConsentView::allow);
    column->addWidget(m_allow);
    column->addSpacing(12);
    //: Button that declines sharing data and signs out, after a confirmation.
    m_decline = signInButton(tr("Decline and Sign Out…"), page);
    m_decline->setMinimumHeight(30);
    m_decline->setAutoDefault(false);
    connect(m_decline, &QPushButton::clicked, this, &AIConsentView::confirmSignOut);
    column->addWidget(m_decline);

    column->addSpacing(24);
    column->addStretch(1);
    QLabel *footer = centredWrapping(signInText(
        //: Consent page footer.
        tr("Withdraw this permission in Settings › Account. This signs you out on this computer."), TextStyle::caption,
        page));
    useSecondaryColour(footer);
    column->addWidget(footer);
    column->addSpacing(20);

    // Return allows, through a shortcut that ignores a held key's repeats.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), m_allow);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, &AIConsentView::returnPressed);
    }
}

void AIConsentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownFor.isValid())
        m_shownFor.start();
}

void AIConsentView::returnPressed()
{
    // A Return within a second of the page appearing was meant for the screen before.
    if (!m_shownFor.isValid() || m_shownFor.elapsed() < returnGuardMilliseconds)
        return;
    allow();
}

void AIConsentView::allow()
{
    if (const auto auth = m_model.auth())
        auth->grantAIConsent();
}

void AIConsentView::confirmSignOut()
{
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(this);
    m_confirmation->setIcon(QMessageBox::Question);
    //: Title of the confirmation before declining consent signs out.
    m_confirmation->setText(tr("Sign Out of Velko AI?"));
    m_confirmation->setInformativeText(
        //: Message of the confirmation before declining consent signs out.
        tr("Velko AI needs to share your data with AI models to work. You can sign in again and allow it at any "
           "time."));
    //: Button of the sign-out confirmation.
    QPushButton *cancel = m_confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    //: Button of the sign-out confirmation.
    QPushButton *signOut = m_confirmation->addButton(tr("Sign Out"), QMessageBox::DestructiveRole);
    m_confirmation->setDefaultButton(cancel);
    m_confirmation->setEscapeButton(cancel);
    m_confirmation->setWindowModality(Qt::WindowModal);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(signOut, &QPushButton::clicked, this, [this]() { m_model.tasks().spawn(consentSignOut(m_model.auth())); });
    m_confirmation->open();
}

} // namespace velko
