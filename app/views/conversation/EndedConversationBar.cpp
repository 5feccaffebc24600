#include "app/views/conversation/EndedConversationBar.h"

#include "app/conversations/ConversationModel.h"
#include "app/foundation/text/DateText.h"
#include "app/foundation/text/ICUText.h"
#include "app/views/components/AccessibilityHidden.h"
#include "app/views/components/ScaledFont.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/conversation/ConversationSymbolLabel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <memory>
#include <vector>

namespace velko {

namespace {

QDateTime endedBarNow(const std::function<QDateTime()> &now)
{
    return now ? now() : QDateTime::currentDateTimeUtc();
}

} // namespace

QString EndedConversationBar::continueTitle()
{
    return QCoreApplication::translate("EndedConversationBar", "Continue in New Conversation");
}

std::optional<QDateTime> EndedConversationBar::endedAt(const ConversationModel &model, const QDateTime &now)
{
    const auto &lifetime = model.conversationLifetime();
    if (!lifetime)
        return std::nullopt;
    std::optional<QDateTime> latest;
    if (const auto entries = model.transcriptEntries()) {
        for (const auto &entry : *entries) {
            if (entry.timestamp && (!latest || *entry.timestamp > *latest))
                latest = entry.timestamp;
        }
    }
    if (!lifetime->expiresAt || *lifetime->expiresAt > now)
        return std::nullopt;
    if (latest && *latest > *lifetime->expiresAt)
        return std::nullopt;
    return lifetime->expiresAt;
}

QString EndedConversationBar::titleText(const std::optional<QDateTime> &endedAt, const QDateTime &now)
{
    if (!endedAt)
        return QCoreApplication::translate("EndedConversationBar", "This conversation has ended.");
    //: Ended conversation bar title with the end time
    return QCoreApplication::translate("EndedConversationBar", "This conversation ended %1.")
        .arg(momentText(*endedAt, now, Calendar::current()));
}

QString EndedConversationBar::openTimeText(qint64 seconds, const QLocale &locale)
{
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    UErrorCode status = U_ZERO_ERROR;
    std::vector<icu::Measure> measures;
    if (days > 0)
        measures.emplace_back(icu::Formattable(int64_t(days)), icu::MeasureUnit::createDay(status), status);
    if (hours > 0 || days == 0)
        measures.emplace_back(icu::Formattable(int64_t(hours)), icu::MeasureUnit::createHour(status), status);
    icu::MeasureFormat format(icuLocale(locale), UMEASFMT_WIDTH_WIDE, status);
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), int32_t(measures.size()), text, position, status);
    if (U_FAILURE(status))
        return QString::number(days) + QStringLiteral("d ") + QString::number(hours) + QStringLiteral("h");
    return fromICU(text);
}

QString EndedConversationBar::detailText(const ConversationModel &model, const std::optional<QDateTime> &endedAt)
{
    QStringList parts;
    const auto &lifetime = model.conversationLifetime();
    if (endedAt && lifetime && lifetime->createdAt && lifetime->expiresAt
        && *lifetime->expiresAt > *lifetime->createdAt) {
        const qint64 seconds = lifetime->createdAt->secsTo(*lifetime->expiresAt);
        //: Ended conversation bar detail with the open time
        parts.append(QCoreApplication::translate("EndedConversationBar",
                                                 "Conversations stay open for %1 after they start; this one stays "
                                                 "readable.")
                         .arg(openTimeText(seconds, QLocale())));
    } else {
        parts.append(
            QCoreApplication::translate("EndedConversationBar", "It stays readable but accepts no new messages."));
    }
    if (model.canWrite() && !model.unsentTexts().isEmpty())
        parts.append(QCoreApplication::translate("EndedConversationBar", "Your unsent text comes along."));
    return parts.join(QLatin1Char(' '));
}

EndedConversationBar::EndedConversationBar(std::shared_ptr<ConversationModel> model, std::function<QDateTime()> now,
                                           QWidget *parent)
    : QFrame(parent), m_model(std::move(model)), m_now(std::move(now)), m_title(new QLabel(this)),
      m_detail(new QLabel(this)), m_continue(new QPushButton(continueTitle(), this))
{
    setMaximumWidth(760);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *symbol = new QLabel(this);
    const int size = QFontMetrics(ScaledFont::font(TextStyle::title3, 1)).height();
    symbol->setPixmap(
        symbolIcon(QStringLiteral("clock.badge.xmark"), conversationSecondaryColour(this), size).pixmap(size, size));
    hideFromAccessibility(symbol);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (QLabel *label : {m_title, m_detail}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    ScaledFont::apply(m_title, TextStyle::callout, QFont::DemiBold);
    ScaledFont::apply(m_detail, TextStyle::caption);
    useConversationSecondaryColour(m_detail, this);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts, 1);
    column->addLayout(row);
    m_continue->setDefault(true);
    ScaledFont::apply(m_continue, TextStyle::callout);
    column->addWidget(m_continue, 0, Qt::AlignLeft);
    connect(m_continue, &QPushButton::clicked, this, [this]() { m_model->continueInNewConversation(); });
    connect(m_model.get(), &Model::changed, this, &EndedConversationBar::refresh);
    connect(m_model.get(), &ConversationModel::transcriptChanged, this, &EndedConversationBar::refresh);
    connect(m_model.get(), &ConversationModel::outboxChanged, this, &EndedConversationBar::refresh);
    refresh();
}

QString EndedConversationBar::title() const
{
    return m_title->text();
}

QString EndedConversationBar::detail() const
{
    return m_detail->text();
}

void EndedConversationBar::refresh()
{
    const QDateTime now = endedBarNow(m_now);
    const auto ended = endedAt(*m_model, now);
    m_title->setText(titleText(ended, now));
    m_detail->setText(detailText(*m_model, ended));
    m_continue->setVisible(m_model->canWrite());
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_detail->text());
}

void EndedConversationBar::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.12);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    painter.fillPath(path, fill);
    painter.setPen(border);
    painter.drawPath(path);
}

} // namespace velko
