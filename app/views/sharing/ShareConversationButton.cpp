#include "app/views/sharing/ShareConversationButton.h"

#include "app/foundation/runtime/NotificationBus.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/views/components/FlowLayout.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/inspector/LoadStateRows.h"

#include <QtCore/QTimer>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include <QtCore/QUrlQuery>

namespace velko {

namespace {

QLabel *shareLabel(const QString &text, QWidget *parent, bool secondary = true, TextStyle style = TextStyle::callout)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    ScaledFont::apply(label, style);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString shareRoleText(std::optional<ShareStatus::Role> role)
{
    if (role == ShareStatus::Role::editor)
        //: Share role
        return ShareConversationPopover::tr("Can edit");
    //: Share role
    return ShareConversationPopover::tr("Can view");
}

QString shareDateText(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime(), QLocale::ShortFormat);
}

QWidget *shareSpinner(QWidget *parent)
{
    QWidget *spinner = loadStateSpinner(parent);
    spinner->setMaximumWidth(24);
    return spinner;
}

} // namespace

QString ShareLinkExpiryText::title(ShareLinkExpiry expiry)
{
    switch (expiry) {
    case ShareLinkExpiry::day:
        //: Share link expiry
        return ShareConversationPopover::tr("1 day");
    case ShareLinkExpiry::week:
        //: Share link expiry
        return ShareConversationPopover::tr("7 days");
    case ShareLinkExpiry::month:
        //: Share link expiry
        return ShareConversationPopover::tr("30 days");
    case ShareLinkExpiry::never:
        break;
    }
    //: Share link expiry
    return ShareConversationPopover::tr("Until you stop sharing");
}

QString ShareLinkExpiryText::confirmationWording(ShareLinkExpiry expiry)
{
    switch (expiry) {
    case ShareLinkExpiry::day:
        //: Expiry wording inside the replace-link confirmation
        return ShareConversationPopover::tr("for 1 day");
    case ShareLinkExpiry::week:
        //: Expiry wording inside the replace-link confirmation
        return ShareConversationPopover::tr("for 7 days");
    case ShareLinkExpiry::month:
        //: Expiry wording inside the replace-link confirmation
        return ShareConversationPopover::tr("for 30 days");
    case ShareLinkExpiry::never:
        break;
    }
    //: Expiry wording inside the replace-link confirmation
    return ShareConversationPopover::tr("until you stop sharing");
}

std::optional<double> ShareLinkExpiryText::expiresInHours(ShareLinkExpiry expiry)
{
    switch (expiry) {
    case ShareLinkExpiry::day:
        return 24;
    case ShareLinkExpiry::week:
        return 168;
    case ShareLinkExpiry::month:
        return 720;
    case ShareLinkExpiry::never:
        break;
    }
    return std::nullopt;
}

// --- Popover ---------------------------------------------------------------------------------------------

ShareConversationPopover::ShareConversationPopover(
    std::shared_ptr<ConversationSharing> sharing, ShareConversationOptions *options,
    std::function<void(const ConversationShareConfirmation &)> requestConfirmation, AccessibilityAnnouncer *announcer,
    QWidget *parent)
    : QFrame(parent), m_sharing(std::move(sharing)), m_options(options),
      m_requestConfirmation(std::move(requestConfirmation)), m_announcer(announcer)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setFixedWidth(int(360 + (contentTextScale(this) - 1) * 180));
    setMaximumHeight(640);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(12);
    //: Popover title
    auto *title = new QLabel(tr("Share Conversation"), this);
    ScaledFont::apply(title, TextStyle::headline);
    title->setAccessibleName(title->text());
    m_column->addWidget(title);
    m_copyReset = new QTimer(this);
    m_copyReset->setSingleShot(true);
    m_copyReset->setInterval(2000);
    connect(m_copyReset, &QTimer::timeout, this, [this]() {
        m_didCopy = false;
        scheduleRebuild();
    });
    m_expiryTick = new QTimer(this);
    m_expiryTick->setInterval(1000);
    connect(m_expiryTick, &QTimer::timeout, this, &ShareConversationPopover::rebuild);
    connect(m_sharing.get(), &Model::changed, this, &ShareConversationPopover::scheduleRebuild);
    followLink();
    rebuild();
}

void ShareConversationPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Each opening clears an old action's failure and reads the link again;
    // a link already read stays on screen meanwhile.
    m_sharing->clearActionError();
    m_sharing->load();
    if (const auto link = m_sharing->status().carriedValue(); link && link->role && !m_options->isReplacing)
        m_options->role = *link->role;
    rebuild();
}

void ShareConversationPopover::scheduleRebuild()
{
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this]() {
        m_rebuildQueued = false;
        followLink();
        rebuild();
    });
}

void ShareConversationPopover::followLink()
{
    const auto link = m_sharing->status().carriedValue();
    const std::optional<QUrl> url = link ? link->url : std::nullopt;
    const std::optional<ShareStatus::Role> role = link ? link->role : std::nullopt;
    if (url != m_followedUrl) {
        // Another address (a replacement, a new link, a stop): the replace form closes.
        if (m_followedUrl || url)
            m_options->isReplacing = false;
        m_followedUrl = url;
    }
    if (role != m_followedRole) {
        m_followedRole = role;
        if (role && !m_options->isReplacing)
            m_options->role = *role;
    }
}

QStringList ShareConversationPopover::texts() const
{
    QStringList out;
    for (const QLabel *label : findChildren<QLabel *>())
        if (!label->text().isEmpty())
            out.append(label->text());
    return out;
}

QPushButton *ShareConversationPopover::button(const QString &text) const
{
    for (QPushButton *button : findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QWidget *ShareConversationPopover::errorBlock(const AppError &error, std::function<void()> retry, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *title = shareLabel(error.title(), block, false);
    title->setFont([&] {
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        return font;
    }());
    column->addWidget(title);
    column->addWidget(shareLabel(error.message(), block));
    const auto recovery = error.recovery.kind();
    if (retry && (recovery == ErrorRecovery::Kind::retry || recovery == ErrorRecovery::Kind::retryAfter)) {
        //: Error recovery
        auto *tryAgain = new QPushButton(tr("Try Again"), block);
        connect(tryAgain, &QPushButton::clicked, this, [retry]() { retry(); });
        column->addWidget(tryAgain, 0, Qt::AlignLeft);
    }
    const QString announcement = error.title() + QStringLiteral(". ") + error.message();
    if (!m_announced.contains(announcement)) {
        m_announced.append(announcement);
        if (m_announcer)
            m_announcer->announce(announcement, AccessibilityAnnouncer::Priority::high);
    }
    return block;
}

QWidget *ShareConversationPopover::settingsGrid(QWidget *parent)
{
    auto *grid = new QWidget(parent);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    //: Share role picker label
    auto *roleLabel = shareLabel(tr("People with the link"), grid, false);
    roleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rolePicker = new QComboBox(grid);
    m_rolePicker->setAccessibleName(roleLabel->text());
    for (const ShareStatus::Role role : ShareStatus::allRoles())
        m_rolePicker->addItem(shareRoleText(role), int(role));
    m_rolePicker->setCurrentIndex(m_options->role == ShareStatus::Role::editor ? 1 : 0);
    connect(m_rolePicker, &QComboBox::activated, this,
            [this](int index) { m_options->role = ShareStatus::allRoles().value(index); });
    //: Share expiry picker label
    auto *expiryLabel = shareLabel(tr("Link works"), grid, false);
    expiryLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_expiryPicker = new QComboBox(grid);
    m_expiryPicker->setAccessibleName(expiryLabel->text());
    for (const ShareLinkExpiry expiry : ShareLinkExpiryText::all())
        m_expiryPicker->addItem(ShareLinkExpiryText::title(expiry));
    m_expiryPicker->setCurrentIndex(int(ShareLinkExpiryText::all().indexOf(m_options->expiry)));
    connect(m_expiryPicker, &QComboBox::activated, this,
            [this](int index) { m_options->expiry = ShareLinkExpiryText::all().value(index); });
    layout->addWidget(roleLabel, 0, 0);
    layout->addWidget(m_rolePicker, 0, 1);
    layout->addWidget(expiryLabel, 1, 0);
    layout->addWidget(m_expiryPicker, 1, 1);
    layout->setColumnStretch(1, 1);
    return grid;
}

QWidget *ShareConversationPopover::noLinkPart(QWidget *parent)
{
    auto *part = new QWidget(parent);
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (!m_sharing->canManage()) {
        const auto &refusal = m_sharing->manageRefusal();
        column->addWidget(
            shareLabel(refusal
                           //: Share popover note without permission; the argument says why creating one is unavailable
                           ? tr("This conversation has no public link. %1").arg(*refusal)
                           //: Share popover note
                           : tr("This conversation has no public link."),
                       part));
        return part;
    }
    //: Share popover note before a link exists
    column->addWidget(shareLabel(tr("Create a public link so anyone who has it can open this conversation."), part));
    column->addWidget(settingsGrid(part));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    if (m_sharing->isBusy())
        row->addWidget(shareSpinner(part));
    //: Opens the public sharing confirmation
    auto *create = new QPushButton(tr("Create Public Link…"), part);
    create->setEnabled(!m_sharing->isBusy());
    connect(create, &QPushButton::clicked, this,
            [this]() { confirm(ConversationShareConfirmation::Operation::create); });
    row->addWidget(create);
    column->addLayout(row);
    return part;
}

QWidget *ShareConversationPopover::livePart(const ShareStatus &link, QWidget *parent)
{
    auto *part = new QWidget(parent);
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    //: Share popover note
    column->addWidget(shareLabel(tr("Anyone with the link can open this conversation."), part));
    const QUrl url = *link.url;
    auto *address = new QLabel(part);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(ScaledFont::font(TextStyle::callout, contentTextScale(this)).pointSizeF());
    address->setFont(mono);
    address->setText(address->fontMetrics().elidedText(url.toString(), Qt::ElideMiddle, width() - 48));
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->setContentsMargins(8, 6, 8, 6);
    address->setAutoFillBackground(true);
    address->setBackgroundRole(QPalette::AlternateBase);
    address->setToolTip(url.toString());
    //: Field label
    address->setAccessibleName(tr("Link"));
    address->setAccessibleDescription(url.toString());
    address->setObjectName(QStringLiteral("address"));
    column->addWidget(address);
    const QString details = link.expiresAt
                                //: Share link details: role and expiry
                                ? tr("%1 · Expires %2").arg(shareRoleText(link.role), shareDateText(*link.expiresAt))
                                //: Share link details: role, no expiry
                                : tr("%1 · Until you stop sharing").arg(shareRoleText(link.role));
    column->addWidget(shareLabel(details, part, true, TextStyle::caption));

    auto *actions = new QWidget(part);
    auto *flow = new FlowLayout(10, actions);
    flow->setContentsMargins(0, 0, 0, 0);
    //: Button after copying
    auto *copy = new QPushButton(m_didCopy ? tr("Copied")
                                           //: Button
                                           : tr("Copy Link"),
                                 actions);
    copy->setDefault(true);
    copy->setAutoDefault(true);
    connect(copy, &QPushButton::clicked, this, [this, url]() { copyLink(url); });
    flow->addWidget(copy);
    // The desktop has no share sheet of its own: the link goes out by e-mail.
    //: Button that opens the system share sheet
    auto *share = new QPushButton(tr("Share…"), actions);
    auto *shareMenu = new QMenu(share);
    //: Share menu entry that writes an e-mail holding the link
    connect(shareMenu->addAction(tr("Email Link…")), &QAction::triggered, this, [url]() {
        QUrl mail(QStringLiteral("mailto:"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(url.toEncoded()));
        mail.setQuery(query);
        QDesktopServices::openUrl(mail);
    });
    share->setMenu(shareMenu);
    flow->addWidget(share);
    if (m_sharing->canManage()) {
        if (m_sharing->isBusy()) {
            flow->addWidget(shareSpinner(actions));
        } else {
            //: Button
            auto *stop = new QPushButton(tr("Stop Sharing"), actions);
            connect(stop, &QPushButton::clicked, this,
                    [this]() { confirm(ConversationShareConfirmation::Operation::revoke); });
            flow->addWidget(stop);
        }
    }
    column->addWidget(actions);
    if (m_sharing->canManage()) {
        if (m_options->isReplacing) {
            column->addWidget(settingsGrid(part));
            auto *row = new QHBoxLayout;
            row->addStretch(1);
            //: Button
            auto *cancel = new QPushButton(tr("Cancel"), part);
            connect(cancel, &QPushButton::clicked, this, [this]() {
                m_options->isReplacing = false;
                rebuild();
            });
            row->addWidget(cancel);
            //: Button that asks before minting a replacement share link
            auto *replace = new QPushButton(tr("Replace Link…"), part);
            replace->setEnabled(!m_sharing->isBusy());
            connect(replace, &QPushButton::clicked, this,
                    [this]() { confirm(ConversationShareConfirmation::Operation::replace); });
            row->addWidget(replace);
            column->addLayout(row);
        } else {
            //: Button that mints a replacement share link
            auto *newLink = new QPushButton(tr("New Link…"), part);
            newLink->setFlat(true);
            newLink->setEnabled(!m_sharing->isBusy());
            connect(newLink, &QPushButton::clicked, this, [this]() {
                m_options->role = m_sharing->currentRole();
                m_options->isReplacing = true;
                rebuild();
            });
            column->addWidget(newLink, 0, Qt::AlignLeft);
        }
    }
    return part;
}

QWidget *ShareConversationPopover::expiredPart(const ShareStatus &link, QWidget *parent)
{
    auto *part = new QWidget(parent);
    auto *column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    //: Share popover note for an expired link; the argument is the date and time it expired
    column->addWidget(shareLabel(tr("This link expired on %1.").arg(shareDateText(*link.expiresAt)), part));
    if (m_sharing->canManage()) {
        column->addWidget(settingsGrid(part));
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        if (m_sharing->isBusy())
            row->addWidget(shareSpinner(part));
        //: Opens the public sharing confirmation after the previous link expired
        auto *create = new QPushButton(tr("Create New Link…"), part);
        create->setEnabled(!m_sharing->isBusy());
        connect(create, &QPushButton::clicked, this,
                [this]() { confirm(ConversationShareConfirmation::Operation::create); });
        row->addWidget(create);
        column->addLayout(row);
    } else if (const auto &refusal = m_sharing->manageRefusal()) {
        column->addWidget(shareLabel(*refusal, part));
    }
    return part;
}

void ShareConversationPopover::rebuild()
{
    delete m_content;
    m_rolePicker = nullptr;
    m_expiryPicker = nullptr;
    m_content = new QWidget(this);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto &status = m_sharing->status();
    const std::optional<ShareStatus> link = status.carriedValue();
    bool ticks = false;
    const auto reload = [weak = std::weak_ptr<ConversationSharing>(m_sharing)]() {
        if (const auto sharing = weak.lock())
            sharing->load();
    };
    if (!link && status.isFailed()) {
        column->addWidget(errorBlock(*status.error(), reload, m_content));
    } else if (!link) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(shareSpinner(m_content));
        //: Share popover while the link status loads
        row->addWidget(shareLabel(tr("Checking…"), m_content), 1);
        column->addLayout(row);
    } else {
        if (status.isFailed())
            column->addWidget(errorBlock(*status.error(), reload, m_content));
        if (!link->url)
            column->addWidget(noLinkPart(m_content));
        else if (link->expiresAt && link->isExpired(QDateTime::currentDateTimeUtc()))
            column->addWidget(expiredPart(*link, m_content));
        else {
            column->addWidget(livePart(*link, m_content));
            ticks = link->expiresAt.has_value();
        }
    }
    if (const auto &failure = m_sharing->actionError())
        column->addWidget(errorBlock(*failure, {}, m_content));
    // A link with an expiry turns into the expired part within a second of it.
    if (ticks && !m_expiryTick->isActive())
        m_expiryTick->start();
    else if (!ticks)
        m_expiryTick->stop();
    m_column->addWidget(m_content);
    adjustSize();
}

void ShareConversationPopover::copyLink(const QUrl &shown)
{
    const auto link = m_sharing->status().carriedValue();
    if (!link || !link->url || *link->url != shown || link->isExpired(QDateTime::currentDateTimeUtc()))
        return;
    QGuiApplication::clipboard()->setText(shown.toString(QUrl::FullyEncoded));
    m_didCopy = true;
    m_copyReset->start();
    rebuild();
}

void ShareConversationPopover::confirm(ConversationShareConfirmation::Operation operation)
{
    const auto confirmation = ConversationShareConfirmation::make(
        operation, m_sharing, m_options->role, ShareLinkExpiryText::expiresInHours(m_options->expiry),
        ShareLinkExpiryText::confirmationWording(m_options->expiry));
    if (confirmation && m_requestConfirmation)
        m_requestConfirmation(*confirmation);
}

// --- Button ----------------------------------------------------------------------------------------------

ShareConversationButton::ShareConversationButton(std::shared_ptr<ConversationSharing> sharing, QWidget *parent)
    : QToolButton(parent), m_sharing(std::move(sharing))
{
    //: Toolbar
    setText(tr("Share"));
    //: Tooltip
    setToolTip(tr("Share a link to this conversation"));
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this]() { setPresented(!isPresented()); });
    connect(m_sharing.get(), &Model::changed, this, &ShareConversationButton::refreshEnabled);
    refreshEnabled();
}

ShareConversationButton::~ShareConversationButton()
{
    if (m_confirmation)
        m_confirmation->deleteLater();
}

void ShareConversationButton::refreshEnabled()
{
    setEnabled(m_sharing->sessionId().has_value());
}

void ShareConversationButton::followShareRequests(NotificationBus *bus, const QObject *conversationModel)
{
    if (!bus)
        return;
    connect(bus, &NotificationBus::shareRequested, this, [this, conversationModel](const ObjectIdentity &target) {
        if (target.is(conversationModel) && isEnabled())
            setPresented(true);
    });
}

void ShareConversationButton::setPresented(bool presented)
{
    if (!presented) {
        if (m_popover)
            m_popover->close();
        return;
    }
    if (!m_popover) {
        m_popover = new ShareConversationPopover(
            m_sharing, &m_options,
            [this](const ConversationShareConfirmation &confirmation) { presentConfirmation(confirmation); },
            m_announcer, this);
        m_popover->setWindowFlag(Qt::Popup);
        m_popover->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_popover->adjustSize();
    m_popover->move(mapToGlobal(QPoint(width() - m_popover->width(), height())));
    m_popover->show();
}

void ShareConversationButton::presentConfirmation(const ConversationShareConfirmation &confirmation)
{
    if (m_confirmation)
        m_confirmation->close();
    if (m_popover)
        m_popover->close();
    auto *box = new QMessageBox(window());
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(confirmation.isDestructive() ? QMessageBox::Warning : QMessageBox::Question);
    box->setText(confirmation.title);
    box->setInformativeText(confirmation.message);
    QPushButton *act =
        box->addButton(confirmation.actionTitle,
                       confirmation.isDestructive() ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    //: Button
    box->setDefaultButton(box->addButton(tr("Cancel"), QMessageBox::RejectRole));
    connect(box, &QMessageBox::finished, box, [box, act, confirmation]() {
        if (box->clickedButton() == act)
            confirmation.perform();
        box->deleteLater();
    });
    m_confirmation = box;
    box->open();
}

} // namespace velko
