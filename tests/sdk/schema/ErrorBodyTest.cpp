// The platform's error body read as a record agrees with the problem document
// the client makes of a failed reply: the same members, the same values, and
// one type for a field error.

#include "sdk/core/ProblemCoding.h"
#include "sdk/core/RecordCodec.h"
#include "sdk/schema/Errors.h"

#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace vrax;

static_assert(std::is_same_v<ErrorError, FieldError>, "a field error of the error body is the client's own");

TEST(ErrorBody, ReadsAsTheProblemDocumentOfAFailedReply)
{
    const QByteArray body = R"({"type":"https://errors.example/validation","title":"Validation Error","status":422,)"
                            R"("detail":"two fields are wrong","code":"INVALID_BODY","correlationId":"c-1",)"
                            R"("errors":[{"field":"name","message":"too long"},{"field":"slug"}],"retry_after":3})";
    const ErrorModel model = decodeValue<ErrorModel>(body);
    const Problem problem = parseErrorBody(body);

    EXPECT_EQ(problem.type, model.type);
    EXPECT_EQ(problem.title, model.title.rawValue());
    EXPECT_EQ(problem.status, model.status);
    EXPECT_EQ(problem.detail, model.detail);
    EXPECT_EQ(problem.correlationId, model.correlationId);
    EXPECT_EQ(problem.errors, model.errors);
    EXPECT_EQ(model.code, ErrorCode::invalidBody());
    EXPECT_EQ(model.retryAfter, 3);
}

TEST(ErrorBody, FieldErrorsWriteBackAsTheyCame)
{
    // A field error written by the record is read back by the client's
    // problem coding, and the other way round.
    ErrorModel model{QStringLiteral("t"), ErrorTitle::conflict(), 409, QStringLiteral("d")};
    model.errors = QList<FieldError>{FieldError{QStringLiteral("name"), std::nullopt}, FieldError{}};
    const QByteArray written = encodeValueJSON(model);
    EXPECT_EQ(written, QByteArray(R"({"type":"t","title":"Conflict","status":409,"detail":"d",)"
                                  R"("errors":[{"field":"name"},{}]})"));
    EXPECT_EQ(parseErrorBody(written).errors, model.errors);
    EXPECT_EQ(decodeValue<ErrorModel>(written), model);
}

TEST(ErrorBody, AQuotaRefusalLeadsWithTheProblemKeys)
{
    const QByteArray body = R"({"type":"https://errors.example/quota","title":"Payment Required","status":402,)"
                            R"("detail":"monthly tokens used up","code":"quota_exceeded",)"
                            R"("quota":{"kind":"tokens","limit":100,"used":100}})";
    const QuotaProblem quota = decodeValue<QuotaProblem>(body);
    const Problem problem = parseErrorBody(body);

    EXPECT_EQ(problem.type, quota.type);
    EXPECT_EQ(problem.title, quota.title);
    EXPECT_EQ(problem.status, quota.status);
    EXPECT_EQ(problem.detail, quota.detail);
    EXPECT_EQ(quota.code, QuotaProblemCode::quotaExceeded());
    ASSERT_TRUE(quota.quota.has_value());
    EXPECT_EQ(quota.quota->limit, 100.0);
}
