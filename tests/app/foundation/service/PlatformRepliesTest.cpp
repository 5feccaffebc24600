// The platform's small replies: problem bodies, in-flight answers, no content.
#include "app/foundation/service/PlatformReplies.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

TEST(PlatformReplies, ReadOnlyWhatIsWellTyped)
{
    struct ProblemCase
    {
        const char *body;
        std::optional<velko::PlatformProblem> problem;
    };
    velko::PlatformProblem codeOnly;
    codeOnly.code = QStringLiteral("FORBIDDEN");
    velko::PlatformProblem full{QStringLiteral("T"), 403,
                                QStringLiteral("D"), QStringLiteral("C"),
                                QStringLiteral("R"), QStringLiteral("corr")};
    const ProblemCase problems[] = {
        {R"({"code":"FORBIDDEN"})", codeOnly},
        {R"({"code":"FORBIDDEN","correlation_id":null,"correlationId":"camel","extra":[1]})", codeOnly},
        {R"({"title":"T","status":403,"detail":"D","code":"C","reason":"R","correlation_id":"corr"})", full},
        {R"({"status":"403"})", std::nullopt},
        {R"({"status":403.5})", std::nullopt},
        {R"({"detail":{}})", std::nullopt},
        {"[]", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const ProblemCase &c : problems)
        EXPECT_EQ(velko::decodePlatformProblem(c.body), c.problem) << c.body;

    struct InFlightCase
    {
        const char *body;
        std::optional<velko::InFlightReply> reply;
    };
    const InFlightCase inFlight[] = {
        {R"({"error":"Accepted","retry_after_seconds":2})", velko::InFlightReply{QStringLiteral("Accepted"), 2}},
        {R"({"retry_after_seconds":3})", velko::InFlightReply{std::nullopt, 3}},
        {R"({"error":"Accepted","retry_after_seconds":1.5})", std::nullopt},
        {R"({"error":7})", std::nullopt},
    };
    for (const InFlightCase &c : inFlight)
        EXPECT_EQ(velko::decodeInFlightReply(c.body), c.reply) << c.body;

    for (const char *json : {"[]", "null", "{}", "\"text\"", "0"})
        EXPECT_NO_THROW(vrax::decodeValue<velko::NoContent>(QByteArray(json))) << json;
    EXPECT_THROW(vrax::decodeValue<velko::NoContent>(QByteArray("OK")), vrax::DecodingError);
    static_assert(velko::EmptyReplyDecodable<velko::NoContent>);
    static_assert(!velko::EmptyReplyDecodable<velko::PlatformProblem>);
}
