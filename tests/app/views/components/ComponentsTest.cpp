// The small shared components: text scale, status label, copy button, error
// explanation, inline note, metadata line, cost text and the Find command.
#include "app/views/components/AgentStatusLabel.h"
#include "app/views/components/CopyButton.h"
#include "app/views/components/CostText.h"
#include "app/views/components/ErrorExplanationButton.h"
#include "app/views/components/FindConversations.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/MetadataLine.h"
#include "app/views/components/ScaledFont.h"
#include "tests/support/doubles/AccessibilityAnnouncerDouble.h"

#include <QtCore/QMimeData>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace velko;

TEST(ScaledFont, FollowsTheTextScale)
{
    const double body = textStylePointSize(TextStyle::body);
    EXPECT_DOUBLE_EQ(body, QApplication::font().pointSizeF());
    EXPECT_GT(textStylePointSize(TextStyle::largeTitle), body);
    EXPECT_LT(textStylePointSize(TextStyle::footnote), body);

    QWidget window;
    auto *inner = new QWidget(&window);
    auto *label = new QLabel(inner);
    ScaledFont::apply(label, TextStyle::body);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), body) << "no scale anywhere is 1.0";

    setContentTextScale(&window, 2.0);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 2 * body);
    EXPECT_DOUBLE_EQ(contentTextScale(label), 2.0);
    setContentTextScale(&window, 0.85);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 0.85 * body);

    // A widget that moves under another scale follows it.
    QWidget other;
    setContentTextScale(&other, 1.5);
    label->setParent(&other);
    EXPECT_DOUBLE_EQ(label->font().pointSizeF(), 1.5 * body);
}

TEST(ScaledFont, WeightsAndDesigns)
{
    EXPECT_EQ(ScaledFont::font(TextStyle::headline, 1).weight(), QFont::DemiBold);
    EXPECT_EQ(ScaledFont::font(TextStyle::headline, 1, QFont::Normal).weight(), QFont::Normal);
    EXPECT_EQ(ScaledFont::font(TextStyle::callout, 1).weight(), QFont::Normal);
    EXPECT_EQ(ScaledFont::font(TextStyle::body, 1, std::nullopt, FontDesign::standard),
              ScaledFont::font(TextStyle::body, 1));
}

TEST(AgentStatusLabel, ShowsOnlyStatusesThatStopWork)
{
    using S = AgentInfo::Status;
    const struct
    {
        S status;
        const char *text;
        const char *symbol;
    } cases[] = {
        {S(S::Kind::active), nullptr, nullptr},
        {S::fromWire(QStringLiteral("hibernating")), nullptr, nullptr},
        {S(S::Kind::inactive), "Inactive", "minus.circle"},
        {S(S::Kind::suspended), "Suspended", "pause.circle"},
        {S::fromWire(QStringLiteral("terminated")), "Deleted", "xmark.circle"},
        {S::fromWire(QStringLiteral("deposed")), "Replaced", "arrow.triangle.2.circlepath.circle"},
    };
    QWidget window;
    for (const auto &c : cases) {
        auto *label = new AgentStatusLabel(c.status, &window);
        window.show();
        EXPECT_EQ(label->isVisible(), c.text != nullptr) << c.status.wireValue().toStdString();
        EXPECT_EQ(label->text(), c.text ? QString::fromLatin1(c.text) : QString());
        EXPECT_EQ(label->symbolName(), c.symbol ? QString::fromLatin1(c.symbol) : QString());
    }
    EXPECT_EQ(S::fromWire(QStringLiteral("hibernating")).otherText(), QStringLiteral("hibernating"));
}

TEST(CopyButton, CopiesAtThePressAndShowsCopiedForAWhile)
{
    test::AccessibilityAnnouncerDouble announcer;
    int asked = 0;
    QString value = QStringLiteral("first");
    CopyButton button(
        QStringLiteral("Copy"), false,
        [&] {
            ++asked;
            return value;
        },
        &announcer);
    EXPECT_EQ(asked, 0) << "the value is asked for at the press only";

    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first"));
    EXPECT_EQ(button.text(), QStringLiteral("Copied"));
    ASSERT_EQ(announcer.spoken.size(), 1);
    EXPECT_EQ(announcer.spoken[0].first, QStringLiteral("Copied"));
    for (const QString &marker : CopyButton::secretMarkerFormats())
        EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(marker));

    // A second press restarts the wait: the first does not end it early.
    QTest::qWait(1000);
    value = QStringLiteral("second");
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
    QTest::qWait(1500);
    EXPECT_TRUE(button.isCopied()) << "2.5 s after the first press, 1.5 s after the second";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.isCopied(); }, 3000));
    EXPECT_EQ(button.text(), QStringLiteral("Copy"));
}

TEST(CopyButton, SecretsCarryTheConcealedMarkers)
{
    CopyButton secret(
        QStringLiteral("Copy Codes"), true, [] { return QString(); }, nullptr);
    secret.copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->hasText());
    EXPECT_EQ(data->text(), QString());
    for (const QString &marker : CopyButton::secretMarkerFormats())
        EXPECT_TRUE(data->hasFormat(marker)) << marker.toStdString();
}

TEST(ErrorExplanationButton, OpensAndClosesWithTheError)
{
    QWidget window;
    const AppError error = AppError::classify(503, QStringLiteral("x"), std::nullopt, QStringLiteral("r1"));
    auto *button = new ErrorExplanationButton(error, &window);
    window.show();
    EXPECT_EQ(button->toolTip(), QStringLiteral("Show Error Details"));
    EXPECT_GE(button->width(), 28);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->showsExplanation());
    auto *title = button->explanation()->findChild<QLabel *>(QStringLiteral("title"));
    auto *message = button->explanation()->findChild<QLabel *>(QStringLiteral("message"));
    ASSERT_TRUE(title && message);
    EXPECT_EQ(title->text(), error.title());
    EXPECT_EQ(message->text(), error.message());
    EXPECT_EQ(button->explanation()->width(), 360);

    // The same failure seen again keeps it open; another one closes it.
    AppError again = error;
    again.id = QUuid::createUuid();
    again.detail = QStringLiteral("other words");
    button->setError(again);
    EXPECT_TRUE(button->showsExplanation());
    button->setError(AppError::classify(503, QStringLiteral("y"), std::nullopt, QStringLiteral("r1")));
    EXPECT_FALSE(button->showsExplanation());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->showsExplanation());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->showsExplanation());
}

TEST(InlineNote, SymbolByKindAndWrappingText)
{
    EXPECT_EQ(InlineNote::symbolName(InlineNote::Kind::warning), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(InlineNote::symbolName(InlineNote::Kind::error), QStringLiteral("exclamationmark.circle.fill"));
    EXPECT_EQ(InlineNote::symbolName(InlineNote::Kind::success), QStringLiteral("checkmark.circle.fill"));
    const QColor orange = InlineNote::symbolColour(InlineNote::Kind::warning);
    EXPECT_GT(orange.red(), orange.blue());
    EXPECT_GT(orange.green(), orange.blue());

    InlineNote note(QStringLiteral("A long note that does not fit on one line of a narrow pane, so it wraps."),
                    InlineNote::Kind::warning);
    note.resize(160, note.heightForWidth(160));
    note.show();
    const QLabel *text = note.findChildren<QLabel *>().last();
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height() - 2) << "wrapped, not cut";
}

TEST(MetadataLine, JoinsItemsWithNoBreakSpacesAndARelativeTime)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-04T10:00:00Z"), Qt::ISODate);
    EXPECT_EQ(MetadataLine::lineText({QStringLiteral("Ada"), QString()}, std::nullopt, now, english),
              QStringLiteral("Ada"));
    EXPECT_EQ(MetadataLine::lineText({}, std::nullopt, now, english), QString());
    const QString line = MetadataLine::lineText({QStringLiteral("Code review")}, now.addSecs(-2 * 3600), now, english);
    EXPECT_EQ(line, QStringLiteral("Code\u00A0review \u00B7 2\u00A0hr.\u00A0ago"));
    EXPECT_EQ(relativeTimeText(now.addDays(-1), now, english), QStringLiteral("yesterday"));
    EXPECT_EQ(relativeTimeText(now.addSecs(-5 * 60 - 10), now, english), QStringLiteral("5 min. ago"));

    MetadataLine label({QStringLiteral("Ada")}, QDateTime::currentDateTimeUtc().addSecs(-3 * 60));
    EXPECT_TRUE(label.text().startsWith(QStringLiteral("Ada \u00B7 ")));
}

TEST(CostText, DollarsAndLessThanACent)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct
    {
        double amount;
        const char *text;
    } cases[] = {
        {0.004, "less than $0.01"}, {0, "$0.00"},          {0.01, "$0.01"},
        {12.346, "$12.35"},         {1234.5, "$1,234.50"}, {-3, "-$3.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(costText(c.amount, english), QString::fromUtf8(c.text)) << c.amount;
    EXPECT_FALSE(costText(std::nan(""), english).isEmpty());
    const QString german = costText(12.5, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.startsWith(QStringLiteral("12,50"))) << german.toStdString();
}

TEST(FindConversations, OnlyTheFindCommandCounts)
{
    QAction find;
    find.setData(int(FindPanelAction::showFindInterface));
    QAction next;
    next.setData(int(FindPanelAction::next));
    QAction untagged;
    QObject plain;
    EXPECT_TRUE(isFindConversationsCommand(&find));
    EXPECT_FALSE(isFindConversationsCommand(&next));
    EXPECT_FALSE(isFindConversationsCommand(&untagged));
    EXPECT_FALSE(isFindConversationsCommand(&plain));
    EXPECT_FALSE(isFindConversationsCommand(nullptr));
}
