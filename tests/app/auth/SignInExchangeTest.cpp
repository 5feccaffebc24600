// The web sign-in's proof key, its callback addresses and the code exchange.
#include "app/auth/SignInExchange.h"

#include "sdk/core/RecordCodec.h"

#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

using namespace velko;

TEST(SignInCallback, ReadsCallbackAddresses)
{
    using C = SignInCallback;
    struct Row
    {
        const char *address;
        std::optional<C> outcome;
    };
    const Row rows[] = {
        {"velko://auth/callback?code=abc", C::withCode("abc")},
        {"velko://auth/callback#code=abc", C::withCode("abc")},
        {"velko://auth/callback?code=abc#code=def", C::withCode("def")}, // the fragment wins
        {"velko://auth/callback?code=abc&code=xyz", C::withCode("xyz")}, // so does a later pair
        {"velko://auth/callback?code=a+b%2Bc", C::withCode("a b+c")},
        {"velko://auth/callback?code=50%", C::withCode("50%")},     // malformed escape kept
        {"velko://auth/callback?code=a+%zz", C::withCode("a+%zz")}, // ... without the "+" rule
        {"velko://auth/callback?code=%FF", C::withCode("%FF")},     // not UTF-8
        {"velko://auth/callback?code=%E2%9C%93", C::withCode(QStringLiteral("\u2713"))},
        {"velko://auth/callback?code=a=b=c", C::withCode("a=b=c")},
        {"velko://auth/callback?=code=x", C::withCode("x")}, // empty field passed over
        {"velko://auth/callback?code==b", C::withCode("=b")},
        {"velko://auth/callback?&&code=x&", C::withCode("x")},
        {"velko://auth/callback?error=access_denied&error_description=Not%20allowed", C::failed("Not allowed")},
        {"velko://auth/callback?error=access_denied", C::failed("access_denied")},
        {"velko://auth/callback?error=e&code=c", C::withCode("c")},
        {"velko://auth/callback", C::failed()},
        {"velko://auth/callback?code=", C::failed()},
        {"velko://auth/callback?code", C::failed()},
        {"velko://auth/login?waitlist=1&locked=1", C::waitlisted()},
        {"velko://auth/login?waitlisted=1&locked=1", C::waitlisted()},
        {"velko://auth/login#waitlisted=1", C::waitlisted()},
        {"velko://auth/login?waitlisted=0&locked=1", C::locked()},
        {"velko://auth/login?locked=1", C::locked()},
        {"velko://auth/login#locked=1", C::locked()},
        {"velko://auth/login?waitlist=true", C::failed()},
        {"velko://auth/login?code=abc", C::failed()},
        {"velko://auth/login?oauth_error=Try%20later", C::failed("Try later")},
        // Not a callback of ours.
        {"velko://other/callback?code=abc", std::nullopt},
        {"velko://auth/done?code=abc", std::nullopt},
        {"velko://auth/callback/?code=abc", std::nullopt},
        {"velko://AUTH/callback?code=abc", std::nullopt},
        {"VELKO://auth/callback?code=abc", std::nullopt},
        {"https://auth/callback?code=abc", std::nullopt},
        {"velko:auth/callback?code=abc", std::nullopt},
        {"velko:///callback?code=abc", std::nullopt},
        {"auth/callback?code=abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &row : rows) {
        const auto outcome = parseSignInCallback(QString::fromUtf8(row.address));
        EXPECT_EQ(outcome.has_value(), row.outcome.has_value()) << row.address;
        if (outcome && row.outcome) {
            EXPECT_EQ(int(outcome->kind), int(row.outcome->kind)) << row.address;
            EXPECT_EQ(outcome->code, row.outcome->code) << row.address;
            EXPECT_EQ(outcome->message, row.outcome->message) << row.address;
        }
    }
}

TEST(SignInProofKey, VerifierAndChallengeAreUnpaddedBase64Url)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    const QString verifier = makeCodeVerifier();
    EXPECT_TRUE(alphabet.match(verifier).hasMatch()) << verifier.toStdString();
    EXPECT_NE(makeCodeVerifier(), verifier);
    const QString challenge = codeChallenge(verifier);
    EXPECT_TRUE(alphabet.match(challenge).hasMatch()) << challenge.toStdString();
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(SignInExchange, WritesTheExchangeAndReadsItsReply)
{
    EXPECT_EQ(vrax::encodeValueJSON(OAuthAppExchange{QStringLiteral("c"), QStringLiteral("v")}),
              QByteArray(R"({"code":"c","code_verifier":"v"})"));
    const auto full = vrax::decodeValue<OAuthAppExchangeReply>(QByteArray(R"({"api_key":"k","email":"a@b","x":1})"));
    EXPECT_EQ(full, (OAuthAppExchangeReply{QStringLiteral("k"), QStringLiteral("a@b")}));
    for (const char *noEmail : {R"({"api_key":"k"})", R"({"api_key":"k","email":null})"})
        EXPECT_EQ(vrax::decodeValue<OAuthAppExchangeReply>(QByteArray(noEmail)).email, std::nullopt) << noEmail;
    for (const char *bad : {R"({"email":"a@b"})", R"({"api_key":5})", R"({"api_key":"k","email":3})"})
        EXPECT_THROW(vrax::decodeValue<OAuthAppExchangeReply>(QByteArray(bad)), vrax::DecodingError) << bad;
}
