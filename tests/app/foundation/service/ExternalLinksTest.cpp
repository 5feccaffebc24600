// Links from the platform open only over https; refusals are logged without
// the address.
#include "app/foundation/service/ExternalLinks.h"
#include "app/platform/Log.h"

#include <gtest/gtest.h>

#include <QtCore/QList>

using namespace velko;

namespace {

class RecordingOpener : public LinkOpener
{
public:
    QList<QUrl> opened;
    bool answer = true;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }
};

struct LogLine
{
    QtMsgType type;
    QString category;
    QString message;
};
QList<LogLine> *captured = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (captured)
        captured->append({type, QString::fromUtf8(context.category), message});
}

class CapturedLog
{
public:
    QList<LogLine> lines;
    CapturedLog()
    {
        captured = &lines;
        m_previous = qInstallMessageHandler(capture);
    }
    ~CapturedLog()
    {
        qInstallMessageHandler(m_previous);
        captured = nullptr;
    }

private:
    QtMessageHandler m_previous;
};

} // namespace

TEST(ExternalLinks, OnlyHttpsReachesTheBrowser)
{
    struct Row
    {
        const char *address;
        bool opens;
    };
    const Row rows[] = {
        {"https://example.com/help", true},
        {"HTTPS://example.com/help", true},
        {"HtTpS://example.com/a?b=c", true},
        {"http://example.com/help", false},
        {"file:///etc/passwd", false},
        {"mailto:someone@example.com", false},
        {"velko://auth/callback?code=secret", false},
        {"javascript:alert(1)", false},
        {"example.com/help", false},
        {"https:", false},
        {"https:example.com/help", false},
        {"https:///help", false},
        {"HTTPS:/help", false},
        {"", false},
    };
    for (const Row &row : rows) {
        RecordingOpener opener;
        CapturedLog log;
        const QUrl url(QString::fromUtf8(row.address));
        EXPECT_EQ(openExternalLink(url, opener), row.opens) << row.address;
        EXPECT_EQ(opener.opened.size(), row.opens ? 1 : 0) << row.address;
        if (row.opens) {
            EXPECT_EQ(opener.opened.value(0), url);
            EXPECT_TRUE(log.lines.isEmpty()) << row.address;
        } else {
            ASSERT_EQ(log.lines.size(), 1) << row.address;
            EXPECT_EQ(log.lines[0].type, QtCriticalMsg);
            EXPECT_EQ(log.lines[0].category, "ai.velko.mac.settings");
            EXPECT_EQ(log.lines[0].message, "Refused to open a non-https link from the platform");
        }
    }

    RecordingOpener refusing;
    refusing.answer = false;
    EXPECT_FALSE(openExternalLink(QUrl(QStringLiteral("https://example.com")), refusing));
}

TEST(ExternalLinks, TheWebOriginIsHttpsAndItsPagesLieUnderIt)
{
    EXPECT_EQ(defaultWebOrigin().scheme(), "https");
    EXPECT_FALSE(defaultWebOrigin().host().isEmpty());
    const QUrl privacy = webPage(QStringLiteral("/privacy"));
    EXPECT_EQ(privacy.host(), defaultWebOrigin().host());
    EXPECT_TRUE(privacy.path().endsWith("/privacy"));
}
