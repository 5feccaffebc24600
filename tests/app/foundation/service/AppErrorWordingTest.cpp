// Every kind of error as the person reads it: title, message, symbol and details.
#include "app/foundation/service/AppError.h"

#include <gtest/gtest.h>

using velko::AppError;
using velko::ErrorRecovery;
using K = AppError::Kind;

namespace {

struct Wording
{
    K kind;
    const char *title;
    const char *message;
    const char *symbol;
};

// Every kind once, in the order of the enumeration.
const Wording wordings[] = {
    {K::offline, "No Connection", "Check the connection and try again.", "wifi.slash"},
    {K::timeout, "The Server Took Too Long", "The request didn't finish in time. Trying again usually helps.", "clock"},
    {K::sessionEnded, "Session Ended", "Your sign-in expired or was revoked. Sign in again to continue.",
     "person.crop.circle.badge.exclamationmark"},
    {K::noPermission, "Not Allowed for This Sign-In",
     "Your role or this sign-in doesn't allow it. Ask a company administrator.", "lock"},
    {K::notFound, "No Longer Available", "It may have been deleted or moved.", "exclamationmark.triangle"},
    {K::conflict, "Something Changed Meanwhile", "Another change happened first. Reload and try again.",
     "exclamationmark.triangle"},
    {K::locked, "Locked by a Legal Hold",
     "The company is under a legal hold, so this can't be changed. Ask the company owner.", "lock"},
    {K::invalidInput, "Request Not Accepted",
     "The service didn't accept what was sent. Check what you entered and try again.", "exclamationmark.triangle"},
    {K::rateLimited, "Request Limit Reached", "Please wait a moment and try again.", "clock"},
    {K::quotaExceeded, "Company Quota Reached", "New runs resume next period or after the owner changes the plan.",
     "gauge.with.needle"},
    {K::planLimit, "Plan Limit Reached",
     "The company reached a limit of its plan, such as the number of open conversations. Delete older ones or ask "
     "the owner to raise the limit.",
     "gauge.with.needle"},
    {K::billingProblem, "Billing Needs Attention", "The company's billing needs attention. Ask the company owner.",
     "creditcard"},
    {K::payloadTooLarge, "Too Large to Send", "The message or its files are too large. Shorten it and send again.",
     "exclamationmark.triangle"},
    {K::featureUnavailable, "Feature Not Available in This Company",
     "The platform this company runs on doesn't provide it.", "exclamationmark.triangle"},
    {K::serverUnavailable, "Service Unavailable", "The service is having trouble. Trying again shortly usually helps.",
     "exclamationmark.triangle"},
    {K::unexpectedResponse, "Unexpected Reply from the Service",
     "The reply didn't have the expected shape. Updating the app may help.", "exclamationmark.triangle"},
    {K::streamFailed, "Live Updates Interrupted", "Reconnecting automatically. Progress is preserved.",
     "exclamationmark.triangle"},
    {K::appleSignInFailed, "Sign in with Apple Didn't Finish", "Try again, or sign in with a code sent to your email.",
     "person.crop.circle.badge.exclamationmark"},
    {K::appleSignInUnavailable, "Sign in with Apple Isn't Available",
     "This version of the app can't use Sign in with Apple yet. Use an email code or an API key.",
     "person.crop.circle.badge.exclamationmark"},
    {K::appleEmailNotVerified, "Apple Didn't Share a Verified Email",
     "Sign in with a code sent to your email instead, or verify the email of your Apple Account and try again.",
     "person.crop.circle.badge.exclamationmark"},
    {K::appleAccountNotAllowed, "This Account Can't Use Sign in with Apple", "Sign in with an API key instead.",
     "person.crop.circle.badge.exclamationmark"},
    {K::signInWaitlisted, "You're on the Waitlist",
     "Velko isn't open to everyone yet. You'll get an email when your account is ready.", "hourglass"},
    {K::signInClosed, "Sign-In Is Closed for Now", "Velko isn't taking sign-ins right now. Try again later.", "lock"},
    {K::invalidKeyFormat, "That Doesn't Look Like a Key",
     "Keys start with vk_ and have two parts separated by underscores.", "key"},
    {K::keyNotAccepted, "Key Not Accepted",
     "The platform didn't accept this key. Check that you copied all of it and that it wasn't revoked.", "key"},
    {K::codeNotAccepted, "Code Not Accepted", "This code is wrong or has expired. Check it, or ask for a new one.",
     "number.circle"},
    {K::conversationEnded, "This Conversation Has Ended",
     "It no longer accepts messages, so this one wasn't delivered.", "clock.badge.xmark"},
    {K::mfaRequired, "Confirm It's You", "Enter a code from your authenticator app to continue.", "lock.shield"},
    {K::mfaNotEnrolled, "Two-Factor Authentication Needed",
     "This action needs two-factor authentication. Turn it on in Settings \u203A Account.", "lock.shield"},
    {K::workspaceSwitchRefused, "Can't Open This Company Here",
     "This sign-in can't act in that company. Open it on the web, or sign in with a key created in that company.",
     "building.2"},
    {K::companyAccessLost, "No Access to This Company",
     "You no longer have access to the company that was open. Sign out, then sign in with an account or a key that "
     "has access.",
     "building.2"},
    {K::agentTerminated, "The Agent Was Terminated", "This run can't continue because its agent no longer exists.",
     "xmark.octagon"},
    {K::agentSuspended, "The Agent Is Suspended", "The run waits until a company administrator activates its agent.",
     "pause.octagon"},
    {K::cancelled, "Cancelled", "Nothing was changed.", "exclamationmark.triangle"},
    {K::unknown, "Couldn't Complete the Action",
     "Trying again usually helps. If it keeps happening, copy the details and report it.", "exclamationmark.triangle"},
};

TEST(AppErrorWording, EveryKindHasItsTitleMessageAndSymbol)
{
    ASSERT_EQ(std::size(wordings), size_t(AppError::kindCount));
    for (size_t i = 0; i < std::size(wordings); ++i) {
        const Wording &w = wordings[i];
        ASSERT_EQ(int(w.kind), int(i)) << "table out of order at " << i;
        // The platform's own words never reach what the person reads.
        const AppError error(w.kind, ErrorRecovery::retry(), QStringLiteral("platform words"));
        SCOPED_TRACE(AppError::kindName(w.kind).toStdString());
        EXPECT_EQ(error.title(), QString::fromUtf8(w.title));
        EXPECT_EQ(error.message(), QString::fromUtf8(w.message));
        EXPECT_EQ(error.symbolName(), QString::fromUtf8(w.symbol));
    }
}

TEST(AppErrorWording, RateLimitNamesTheWaitAndLocalCodesHaveTheirOwnTexts)
{
    EXPECT_EQ(AppError(K::rateLimited, ErrorRecovery::retryAfter(42)).message(),
              QStringLiteral("Too many requests. Wait 42 s and try again."));
    EXPECT_EQ(AppError(K::rateLimited, ErrorRecovery::none()).message(),
              QStringLiteral("Please wait a moment and try again."));

    struct Case
    {
        K kind;
        const char *code;
        const char *title;
        const char *messageStart;
    };
    const Case cases[] = {
        {K::unexpectedResponse, "QUEUED_MESSAGE_BODY_MISSING", "Review Queued Message",
         "This saved message may have been sent before."},
        {K::unexpectedResponse, "APPROVAL_DETAILS_UNAVAILABLE", "Couldn't Read the Requested Actions",
         "The platform hasn't returned the original action details."},
        {K::unexpectedResponse, "QUESTION_DETAILS_UNAVAILABLE", "Couldn't Read the Question",
         "The platform hasn't returned the original question."},
        {K::unexpectedResponse, "approval_details_unavailable", "Unexpected Reply from the Service",
         "The reply didn't have the expected shape."},
        // The local codes belong to unexpectedResponse only.
        {K::unknown, "APPROVAL_DETAILS_UNAVAILABLE", "Couldn't Complete the Action", "Trying again usually helps."},
    };
    for (const Case &c : cases) {
        const AppError error(c.kind, ErrorRecovery::retry(), std::nullopt, std::nullopt, std::nullopt,
                             QString::fromUtf8(c.code));
        EXPECT_EQ(error.title(), QString::fromUtf8(c.title)) << c.code;
        EXPECT_TRUE(error.message().startsWith(QString::fromUtf8(c.messageStart))) << error.message().toStdString();
        EXPECT_EQ(error.symbolName(), QStringLiteral("exclamationmark.triangle"));
    }
}

TEST(AppErrorWording, TechnicalDetailsListWhatIsKnownAndTheTime)
{
    const QDateTime now(QDate(2026, 12, 16), QTime(21, 48, 15, 789), Qt::UTC);
    EXPECT_EQ(AppError(K::offline, ErrorRecovery::retry(), QStringLiteral("refused")).technicalDetails(now),
              QStringLiteral("kind: offline\ndetail: refused\ntime: 2026-12-16T21:48:15Z"));
    const AppError full = AppError::classify(429, QStringLiteral("rate_limited"), QStringLiteral("slow down"),
                                             QStringLiteral("req-9"), 5, QStringLiteral("burst"));
    EXPECT_EQ(full.technicalDetails(now.toOffsetFromUtc(3600)),
              QStringLiteral("kind: rateLimited\nstatus: 429\ncode: rate_limited\nx-request-id: req-9\n"
                             "detail: slow down\ntime: 2026-12-16T21:48:15Z"));
}
} // namespace
