#include "sdk/core/URLRequestBuilder.h"
#include "sdk/core/VRAXError.h"

#include <gtest/gtest.h>

#include <QtCore/QRegularExpression>

using namespace vrax;

namespace {

Configuration config(const char *base = "https://api.example.test")
{
    Configuration c;
    c.apiKey = QStringLiteral("sk-secret");
    c.baseURL = QUrl(QString::fromLatin1(base));
    return c;
}

RequestSpec get(const char *path)
{
    RequestSpec spec;
    spec.path = QString::fromLatin1(path);
    return spec;
}

QString urlOf(const Configuration &c, const RequestSpec &spec)
{
    return makeURLRequest(c, spec, std::nullopt, "application/json").url.toString(QUrl::FullyEncoded);
}

} // namespace

TEST(URLRequestBuilder, URLFromBasePathAndQuery)
{
    RequestSpec withQuery = get("/api/v1/items?ignored=1");
    withQuery.query = {{"q", QStringLiteral("a b&c=d")}, {"flag", std::nullopt}, {"x", "1"}};
    withQuery.options.query = {{"x", "2"}};

    struct Case
    {
        const char *base;
        RequestSpec spec;
        const char *expected;
    };
    const Case cases[] = {
        {"https://h.test/", get("/api/v1/agents"), "https://h.test/api/v1/agents"},
        {"https://h.test", get("api/v1/agents"), "https://h.test/api/v1/agents"},
        {"https://h.test/prefix", get("/api/v1/agents"), "https://h.test/prefix/api/v1/agents"},
        {"https://h.test/prefix/", get("/api/v1/agents"), "https://h.test/prefix/api/v1/agents"},
        {"https://h.test:8443/?base=1#frag", get("/a"), "https://h.test:8443/a"},
        {"https://h.test", withQuery, "https://h.test/api/v1/items?q=a%20b%26c%3Dd&flag=&x=1&x=2"},
        {"https://h.test", get("/api/v1/agents/a%2Fb"), "https://h.test/api/v1/agents/a%2Fb"},
        {"https://h.test", get("/api/v1/.a/.../b..?x=/../"), "https://h.test/api/v1/.a/.../b.."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(urlOf(config(c.base), c.spec), QString::fromLatin1(c.expected));
    }

    RequestSpec override = get("/x");
    override.options.baseURL = QUrl("http://127.0.0.1:9/other");
    EXPECT_EQ(urlOf(config(), override), QStringLiteral("http://127.0.0.1:9/other/x"));
}

TEST(URLRequestBuilder, UnusableAddressesAreConfigurationErrors)
{
    struct Case
    {
        const char *base;
        const char *path;
        const char *message;
    };
    const Case cases[] = {
        {"http://[::1", "/a", "invalid base URL: http://[::1"},
        // The address as written, but never its user info.
        {"http://user:pw@[::1", "/a", "invalid base URL: http://[::1"},
        {"https://u:p@ss@h.test:99999/api?q=1", "/a", "invalid base URL: https://h.test:99999/api?q=1"},
        {"", "/a", "invalid base URL: "},
        {"https://h.test", "/a b", "could not build URL for /a b"},
        {"relative/only", "/a", "could not build URL for /a"},
        // An identifier must not move the request elsewhere.
        {"https://h.test", "/api/v1/agents/a#b", "could not build URL for /api/v1/agents/a#b"},
        {"https://h.test", "/api/v1/agents/..", "could not build URL for /api/v1/agents/.."},
        {"https://h.test", "/api/v1/agents/%2e%2E/keys", "could not build URL for /api/v1/agents/%2e%2E/keys"},
        {"https://h.test", "/api/v1/./agents", "could not build URL for /api/v1/./agents"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        try {
            urlOf(config(c.base), get(c.path));
            ADD_FAILURE() << "no error";
        } catch (const VRAXError &e) {
            EXPECT_EQ(e.kind(), VRAXError::Kind::configuration);
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
            EXPECT_FALSE(e.description().contains("sk-secret"));
            EXPECT_FALSE(e.description().contains("pw"));
        }
    }
}

TEST(URLRequestBuilder, HeadersFromWeakestToStrongest)
{
    Configuration c = config();
    c.defaultHeaders = {{"X-Active-Tenant", "t1"}, {"Accept", "from-config"}};
    c.userAgentSuffix = QStringLiteral("VelkoMac/1.0 (7)");
    c.timeout = 30;

    RequestSpec spec = get("/a");
    spec.method = QStringLiteral("POST");
    spec.headers = {{"x-active-tenant", "t2"}, {"idempotency-key", "caller"}, {"content-type", "caller"}};
    spec.body = RequestBody::json("{}");
    spec.options.headers = {{"authorization", "Bearer other"}};
    spec.options.timeout = 5;

    const URLRequest request = makeURLRequest(c, spec, QStringLiteral("KEY-1"), "application/json");
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.timeout, 5);
    EXPECT_EQ(request.header("accept"), QStringLiteral("from-config"));
    EXPECT_EQ(request.header("User-Agent"), QStringLiteral("VRAX-Cpp/0.10.0 VelkoMac/1.0 (7)"));
    EXPECT_EQ(request.header("Authorization"), QStringLiteral("Bearer other"));
    EXPECT_EQ(request.header("X-Active-Tenant"), QStringLiteral("t2"));
    EXPECT_EQ(request.header("Idempotency-Key"), QStringLiteral("KEY-1"));
    EXPECT_EQ(request.header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(request.body, QByteArray("{}"));

    // One field per name, whatever the case it was given in.
    QStringList names;
    for (const auto &field : request.headers)
        names << field.first.toLower();
    names.removeDuplicates();
    EXPECT_EQ(names.size(), request.headers.size());
}

// A field that would end early and let the rest pass as headers of its own
// is refused, and its value (perhaps a key) is not shown.
TEST(URLRequestBuilder, FieldsThatCannotBeSentAreConfigurationErrors)
{
    struct Case
    {
        const char *name;
        QString key;
        HeaderFields headers;
        const char *message;
    };
    const Case cases[] = {
        {"key with a line break", "sk-secret\n", {}, "invalid header field Authorization"},
        {"value with CR LF", "k", {{"X-Tenant", "t\r\nX-Admin: 1"}}, "invalid header field X-Tenant"},
        {"value with NUL", "k", {{"X-Tenant", QString(QChar(0))}}, "invalid header field X-Tenant"},
        {"name with a colon", "k", {{"X-A: b", "v"}}, "invalid header field X-A: b"},
        {"name with a space", "k", {{"X A", "v"}}, "invalid header field X A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Configuration conf = config();
        conf.apiKey = c.key;
        RequestSpec spec = get("/a");
        spec.headers = c.headers;
        try {
            makeURLRequest(conf, spec, std::nullopt, "application/json");
            ADD_FAILURE() << "no error";
        } catch (const VRAXError &e) {
            EXPECT_EQ(e.kind(), VRAXError::Kind::configuration);
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
            EXPECT_FALSE(e.description().contains("secret"));
        }
    }

    for (const char *method : {"", "GET /admin HTTP/1.1\r\nX:", "P OST"}) {
        RequestSpec spec = get("/a");
        spec.method = QString::fromLatin1(method);
        try {
            makeURLRequest(config(), spec, std::nullopt, "application/json");
            ADD_FAILURE() << "no error for " << method;
        } catch (const VRAXError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("invalid method ") + spec.method);
        }
    }

    // Tabs and other text are sent as they stand.
    RequestSpec spec = get("/a");
    spec.headers = {{"X-Note", QStringLiteral("a\tb \u00e9")}};
    EXPECT_EQ(makeURLRequest(config(), spec, std::nullopt, "application/json").header("x-note"),
              QStringLiteral("a\tb \u00e9"));
}

TEST(URLRequestBuilder, DefaultsWithoutKeyOrBody)
{
    Configuration c = config();
    c.apiKey.clear();
    RequestSpec spec = get("/a");
    spec.headers = {{"Content-Type", "text/x-caller"}};
    const URLRequest request = makeURLRequest(c, spec, std::nullopt, "text/event-stream");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("Idempotency-Key"));
    EXPECT_EQ(request.header("Content-Type"), QStringLiteral("text/x-caller"));
    EXPECT_EQ(request.header("Accept"), QStringLiteral("text/event-stream"));
    EXPECT_EQ(request.header("User-Agent"), QStringLiteral("VRAX-Cpp/0.10.0"));
    EXPECT_EQ(request.timeout, 60);
    EXPECT_FALSE(request.body);
}

TEST(URLRequestBuilder, Bodies)
{
    RequestSpec spec = get("/upload");
    spec.body = RequestBody::raw("raw", "text/csv");
    URLRequest request = makeURLRequest(config(), spec, std::nullopt, "application/json");
    EXPECT_EQ(request.body, QByteArray("raw"));
    EXPECT_EQ(request.header("Content-Type"), QStringLiteral("text/csv"));

    // The call options' header is set last, over the body's own type.
    spec.body = RequestBody::json("{}");
    spec.options.headers = {{"content-type", "application/merge-patch+json"}};
    request = makeURLRequest(config(), spec, std::nullopt, "application/json");
    EXPECT_EQ(request.header("Content-Type"), QStringLiteral("application/merge-patch+json"));
    spec.options.headers.clear();

    spec.body = RequestBody::form({{"grant type", "a~b"}, {"x", QStringLiteral("\u00e9")}, {"x", "*-._"}});
    request = makeURLRequest(config(), spec, std::nullopt, "application/json");
    EXPECT_EQ(request.body, QByteArray("grant+type=a%7Eb&x=%C3%A9&x=*-._"));
    EXPECT_EQ(request.header("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));

    // Every build of a multipart body gets its own boundary, matching its header.
    spec.body = RequestBody::multipart({{"note", MultipartValue::text("hi")}});
    QSet<QString> boundaries;
    for (int i = 0; i < 2; ++i) {
        request = makeURLRequest(config(), spec, std::nullopt, "application/json");
        const QString type = request.header("Content-Type").value_or(QString());
        ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=vrax-"));
        const QString boundary = type.mid(type.indexOf('=') + 1);
        EXPECT_EQ(boundary.size(), 41);
        EXPECT_TRUE(request.body->startsWith("--" + boundary.toUtf8() + "\r\n"));
        EXPECT_TRUE(request.body->endsWith("--" + boundary.toUtf8() + "--\r\n"));
        boundaries.insert(boundary);
    }
    EXPECT_EQ(boundaries.size(), 2);
}

TEST(URLRequestBuilder, TextEncoders)
{
    EXPECT_EQ(pathSegment("a/b?c d"), QStringLiteral("a%2Fb%3Fc%20d"));
    EXPECT_EQ(pathSegment("AZaz09-._~"), QStringLiteral("AZaz09-._~"));
    EXPECT_EQ(pathSegment(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
    EXPECT_EQ(formEncode("a b~"), QStringLiteral("a+b%7E"));
    EXPECT_EQ(formEncode(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
    EXPECT_EQ(joinPath("/", "/api/v1/x"), QStringLiteral("/api/v1/x"));
    EXPECT_EQ(joinPath("//", "x?y"), QStringLiteral("//x")); // one trailing slash only
}
