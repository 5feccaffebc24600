#include "sdk/core/ProblemCoding.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

Problem detailOnly(std::optional<QString> detail)
{
    Problem p;
    p.detail = std::move(detail);
    return p;
}

} // namespace

TEST(ParseErrorBody, ReadsAnyBody)
{
    Problem notFound;
    notFound.title = QStringLiteral("Not Found");
    notFound.status = 404;
    notFound.detail = QStringLiteral("No such agent");
    notFound.correlationId = QStringLiteral("c-1");

    Problem withErrors;
    withErrors.errors = QList<FieldError>{{QStringLiteral("name"), QStringLiteral("required")}};

    Problem titleOnly;
    titleOnly.title = QStringLiteral("x");

    const QByteArray badStatus = R"({"status":"400"})";
    const QByteArray nestedNoMessage = R"({"error":{"code":7}})";
    const QByteArray html = "<html><body><h1>502 Bad Gateway</h1></body></html>";

    struct Case
    {
        const char *name;
        QByteArray body;
        Problem expected;
    };
    const Case cases[] = {
        {"empty", "", Problem{}},
        {"problem document",
         R"({"title":"Not Found","status":404,"detail":"No such agent","correlationId":"c-1","extra":1})", notFound},
        {"field errors", R"({"errors":[{"field":"name","message":"required"}]})", withErrors},
        {"null detail, error ignored", R"({"detail":null,"error":"e"})", Problem{}},
        {"problem wins over message", R"({"title":"x","message":"y"})", titleOnly},
        {"status as text falls back to the body", badStatus, detailOnly(QString::fromUtf8(badStatus))},
        {"fractional status falls back", R"({"status":4.5,"message":"m"})", detailOnly("m")},
        {"error string", R"({"error":"rate limited"})", detailOnly("rate limited")},
        {"error object message", R"({"error":{"message":"bad key"},"message":"outer"})", detailOnly("bad key")},
        {"error object without message", nestedNoMessage, detailOnly(QString::fromUtf8(nestedNoMessage))},
        {"message", R"({"message":"oops"})", detailOnly("oops")},
        {"empty message counts", R"({"message":""})", detailOnly(QString(""))},
        {"array", "[1,2]", detailOnly("[1,2]")},
        {"plain text", "Bad Gateway", detailOnly("Bad Gateway")},
        {"html", html, detailOnly(QString::fromUtf8(html))},
        {"JSON string", "\"word\"", detailOnly("\"word\"")},
        {"neither UTF-8 nor JSON", QByteArray("\xff\xfe\x00\x01", 4), Problem{}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseErrorBody(c.body), c.expected);
    }
}

// Whatever arrives as an error body gives a problem: odd numbers, broken
// escapes, deep nesting and every cut and corruption of real bodies.
TEST(ParseErrorBody, NeverFails)
{
    const QByteArray deep = QByteArray(100000, '[');
    const QByteArray surrogate = R"({"detail":"\ud800"})";
    const QByteArray huge = R"({"status":1e400})";
    struct Case
    {
        const char *name;
        QByteArray body;
        Problem expected;
    };
    const Case cases[] = {
        {"status beyond 64 bits", R"({"status":9223372036854775808,"message":"m"})", detailOnly("m")},
        {"status below 64 bits", R"({"status":-9223372036854775809,"error":"e"})", detailOnly("e")},
        {"whole status as a double", R"({"status":400.0})",
         [] {
             Problem p;
             p.status = 400;
             return p;
         }()},
        {"number beyond a double", huge, detailOnly(QString::fromUtf8(huge))},
        {"lone surrogate escape", surrogate, detailOnly(QString::fromUtf8(surrogate))},
        {"deep nesting", deep, detailOnly(QString::fromUtf8(deep))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseErrorBody(c.body), c.expected);
    }

    const QByteArray seeds[] = {
        R"({"title":"T","status":422,"detail":"d","correlationId":"c","errors":[{"field":"f","message":"m"}]})",
        R"({"error":{"message":"bad key","code":"x"},"message":"outer"})",
        "\xEF\xBB\xBF{\"detail\":\"h\xC3\xA9\"}",
    };
    for (const QByteArray &seed : seeds) {
        for (qsizetype i = 0; i <= seed.size(); ++i) {
            EXPECT_NO_THROW(parseErrorBody(seed.left(i))) << seed.left(i).toStdString();
            for (const char byte : {'\0', '"', '\\', '{', ']', '\xFF', '\xC3'}) {
                QByteArray mutated = seed;
                if (i < seed.size())
                    mutated[i] = byte;
                else
                    mutated += byte;
                EXPECT_NO_THROW(parseErrorBody(mutated)) << mutated.toStdString();
            }
        }
    }
}

TEST(ProblemCoding, RoundTripAndWrongTypes)
{
    Problem p;
    p.type = QStringLiteral("about:blank");
    p.status = 422;
    p.errors = QList<FieldError>{{std::nullopt, QStringLiteral("m")}};
    const QByteArray json = writeJSON(problemToJSON(p));
    EXPECT_EQ(json, QByteArray(R"({"type":"about:blank","status":422,"errors":[{"message":"m"}]})"));
    EXPECT_EQ(problemFromJSON(parseJSON(json)), p);

    for (const char *bad : {R"({"title":1})", R"({"status":"1"})", R"({"errors":{}})", R"({"errors":[1]})",
                            R"({"errors":[null]})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(problemFromJSON(parseJSON(bad)), DecodingError);
    }
}

TEST(ProblemCoding, FilePartJSON)
{
    const FilePart part{"a.txt", std::nullopt, "abc"};
    EXPECT_EQ(writeJSON(filePartToJSON(part)), QByteArray(R"({"filename":"a.txt","data":"YWJj"})"));
    FilePart typed = part;
    typed.contentType = QStringLiteral("text/plain");
    EXPECT_EQ(filePartFromJSON(filePartToJSON(typed)), typed);

    for (const char *bad : {R"({"data":"YWJj"})", R"({"filename":"a"})", R"({"filename":"a","data":"not base64!"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(filePartFromJSON(parseJSON(bad)), DecodingError);
    }
}
