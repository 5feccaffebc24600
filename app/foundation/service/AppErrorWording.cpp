// What an AppError says to the person: a title, a message and a symbol chosen
// by its kind, and the technical details behind "Copy Details". The
// platform's own words (detail) never reach the title or the message.

#include "app/foundation/service/APIKeyFormat.h"
#include "app/foundation/service/AppError.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace velko {

namespace {

constexpr char errorTextContext[] = "AppError";

// A text to translate and its translator comment, as the translation tools
// read them from QT_TRANSLATE_NOOP3.
struct Text
{
    const char *source;
    const char *comment;
};

QString translated(const Text &text)
{
    return QCoreApplication::translate(errorTextContext, text.source, text.comment);
}

// A text looked up by a dotted key: the English default unless a
// translation gives the key a text of its own.
struct KeyedText
{
    Text key;
    const char *englishDefault;
};

QString translated(const KeyedText &text)
{
    const QString found = translated(text.key);
    if (found == QLatin1String(text.key.source))
        return QString::fromUtf8(text.englishDefault);
    return found;
}

struct KindWording
{
    Text title;
    Text message;
    const char *symbol;
};

// One row per kind, in the order of AppError::Kind. The waitlist and the
// closed sign-in are looked up by key (below); the rate limit's wait
// and the key prefix are filled in by message().
const KindWording kindWordings[AppError::kindCount] = {
    {QT_TRANSLATE_NOOP3("AppError", "No Connection", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Check the connection and try again.", "Error message"), "wifi.slash"},
    {QT_TRANSLATE_NOOP3("AppError", "The Server Took Too Long", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The request didn't finish in time. Trying again usually helps.", "Error message"),
     "clock"},
    {QT_TRANSLATE_NOOP3("AppError", "Session Ended", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Your sign-in expired or was revoked. Sign in again to continue.", "Error message"),
     "person.crop.circle.badge.exclamationmark"},
    {QT_TRANSLATE_NOOP3("AppError", "Not Allowed for This Sign-In", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Your role or this sign-in doesn't allow it. Ask a company administrator.",
                        "Error message"),
     "lock"},
    {QT_TRANSLATE_NOOP3("AppError", "No Longer Available", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "It may have been deleted or moved.", "Error message"), "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Something Changed Meanwhile", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Another change happened first. Reload and try again.", "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Locked by a Legal Hold", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "The company is under a legal hold, so this can't be changed. Ask the company owner.",
                        "Error message"),
     "lock"},
    {QT_TRANSLATE_NOOP3("AppError", "Request Not Accepted", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The service didn't accept what was sent. Check what you entered and try again.",
                        "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Request Limit Reached", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Please wait a moment and try again.", "Error message"), "clock"},
    {QT_TRANSLATE_NOOP3("AppError", "Company Quota Reached", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "New runs resume next period or after the owner changes the plan.",
                        "Error message"),
     "gauge.with.needle"},
    {QT_TRANSLATE_NOOP3("AppError", "Plan Limit Reached", "Error title"),
     QT_TRANSLATE_NOOP3(
         "AppError",
         "The company reached a limit of its plan, such as the number of open conversations. Delete older "
         "ones or ask the owner to raise the limit.",
         "Error message"),
     "gauge.with.needle"},
    {QT_TRANSLATE_NOOP3("AppError", "Billing Needs Attention", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The company's billing needs attention. Ask the company owner.", "Error message"),
     "creditcard"},
    {QT_TRANSLATE_NOOP3("AppError", "Too Large to Send", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The message or its files are too large. Shorten it and send again.",
                        "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Feature Not Available in This Company", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The platform this company runs on doesn't provide it.", "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Service Unavailable", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The service is having trouble. Trying again shortly usually helps.",
                        "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Unexpected Reply from the Service", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The reply didn't have the expected shape. Updating the app may help.",
                        "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Live Updates Interrupted", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Reconnecting automatically. Progress is preserved.", "Error message"),
     "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Sign in with Apple Didn't Finish", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Try again, or sign in with a code sent to your email.", "Error message"),
     "person.crop.circle.badge.exclamationmark"},
    {QT_TRANSLATE_NOOP3("AppError", "Sign in with Apple Isn't Available", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "This version of the app can't use Sign in with Apple yet. Use an email code or an API key.",
                        "Error message"),
     "person.crop.circle.badge.exclamationmark"},
    {QT_TRANSLATE_NOOP3("AppError", "Apple Didn't Share a Verified Email", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "Sign in with a code sent to your email instead, or verify the email of your Apple Account and "
                        "try again.",
                        "Error message"),
     "person.crop.circle.badge.exclamationmark"},
    {QT_TRANSLATE_NOOP3("AppError", "This Account Can't Use Sign in with Apple", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Sign in with an API key instead.", "Error message"),
     "person.crop.circle.badge.exclamationmark"},
    {{nullptr, nullptr}, {nullptr, nullptr}, "hourglass"}, // signInWaitlisted: keyed
    {{nullptr, nullptr}, {nullptr, nullptr}, "lock"},      // signInClosed: keyed
    {QT_TRANSLATE_NOOP3("AppError", "That Doesn't Look Like a Key", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Keys start with %1 and have two parts separated by underscores.", "Error message"),
     "key"},
    {QT_TRANSLATE_NOOP3("AppError", "Key Not Accepted", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "The platform didn't accept this key. Check that you copied all of it and that it wasn't "
                        "revoked.",
                        "Error message"),
     "key"},
    {QT_TRANSLATE_NOOP3("AppError", "Code Not Accepted", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "This code is wrong or has expired. Check it, or ask for a new one.",
                        "Error message"),
     "number.circle"},
    {QT_TRANSLATE_NOOP3("AppError", "This Conversation Has Ended", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "It no longer accepts messages, so this one wasn't delivered.", "Error message"),
     "clock.badge.xmark"},
    {QT_TRANSLATE_NOOP3("AppError", "Confirm It's You", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Enter a code from your authenticator app to continue.", "Error message"),
     "lock.shield"},
    {QT_TRANSLATE_NOOP3("AppError", "Two-Factor Authentication Needed", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "This action needs two-factor authentication. Turn it on in Settings \u203A Account.",
                        "Error message"),
     "lock.shield"},
    {QT_TRANSLATE_NOOP3("AppError", "Can't Open This Company Here", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "This sign-in can't act in that company. Open it on the web, or sign in with a key created in "
                        "that company.",
                        "Error message"),
     "building.2"},
    {QT_TRANSLATE_NOOP3("AppError", "No Access to This Company",
                        "Error title: the company that was open refused this sign-in"),
     QT_TRANSLATE_NOOP3("AppError",
                        "You no longer have access to the company that was open. Sign out, then sign in with an "
                        "account or a key that has access.",
                        "Error message: a key bound to a company the person lost access to; there is no other "
                        "company to choose"),
     "building.2"},
    {QT_TRANSLATE_NOOP3("AppError", "The Agent Was Terminated", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "This run can't continue because its agent no longer exists.", "Error message"),
     "xmark.octagon"},
    {QT_TRANSLATE_NOOP3("AppError", "The Agent Is Suspended", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "The run waits until a company administrator activates its agent.",
                        "Error message"),
     "pause.octagon"},
    {QT_TRANSLATE_NOOP3("AppError", "Cancelled", "Error title"),
     QT_TRANSLATE_NOOP3("AppError", "Nothing was changed.", "Error message"), "exclamationmark.triangle"},
    {QT_TRANSLATE_NOOP3("AppError", "Couldn't Complete the Action", "Error title"),
     QT_TRANSLATE_NOOP3("AppError",
                        "Trying again usually helps. If it keeps happening, copy the details and report it.",
                        "Error message"),
     "exclamationmark.triangle"},
};

const KeyedText waitlistedTitle{QT_TRANSLATE_NOOP3("AppError", "error.waitlisted.title",
                                                   "Error title: the platform has a waitlist and this person is on it"),
                                "You're on the Waitlist"};
const KeyedText waitlistedMessage{
    QT_TRANSLATE_NOOP3("AppError", "error.waitlisted.message", "Error message: on the waitlist"),
    "Velko isn't open to everyone yet. You'll get an email when your account is ready."};
const KeyedText closedTitle{QT_TRANSLATE_NOOP3("AppError", "error.sign_in_closed.title",
                                               "Error title: the platform isn't taking sign-ins right now"),
                            "Sign-In Is Closed for Now"};
const KeyedText closedMessage{
    QT_TRANSLATE_NOOP3("AppError", "error.sign_in_closed.message", "Error message: sign-in closed"),
    "Velko isn't taking sign-ins right now. Try again later."};

const Text rateLimitWait = QT_TRANSLATE_NOOP3("AppError", "Too many requests. Wait %1 s and try again.",
                                              "Error message with the wait in seconds");

// Titles and messages of the local codes features raise with `unexpectedResponse`.
struct LocalCodeWording
{
    const char *code;
    Text title;
    Text message;
};

const LocalCodeWording localCodes[] = {
    {"QUEUED_MESSAGE_BODY_MISSING",
     QT_TRANSLATE_NOOP3("AppError", "Review Queued Message", "Interrupted local dispatch state"),
     QT_TRANSLATE_NOOP3("AppError",
                        "This saved message may have been sent before. Its original request isn't available to retry "
                        "safely. Check the conversation, then use Edit to return its text and files to your draft.",
                        "Legacy local queue keeps content but cannot replay an unknown request body")},
    {"APPROVAL_DETAILS_UNAVAILABLE",
     QT_TRANSLATE_NOOP3("AppError", "Couldn't Read the Requested Actions",
                        "Error title when optional pending approval details are absent"),
     QT_TRANSLATE_NOOP3("AppError",
                        "The platform hasn't returned the original action details. Try reading them again. Your "
                        "reviewed actions are preserved; nothing new was allowed.",
                        "Recover an omitted optional approval list without suggesting an app update")},
    {"QUESTION_DETAILS_UNAVAILABLE",
     QT_TRANSLATE_NOOP3("AppError", "Couldn't Read the Question",
                        "Error title when the optional pending question is absent"),
     QT_TRANSLATE_NOOP3("AppError",
                        "The platform hasn't returned the original question. Try reading it again. Your answer and "
                        "draft are preserved; nothing new was submitted.",
                        "Recover an omitted optional pending question without losing an answer")},
};

const LocalCodeWording *localCodeWording(const AppError &error)
{
    if (error.kind != AppError::Kind::unexpectedResponse || !error.code)
        return nullptr;
    for (const LocalCodeWording &row : localCodes) {
        if (*error.code == QLatin1String(row.code))
            return &row;
    }
    return nullptr;
}

const KindWording &wordingOf(AppError::Kind kind)
{
    const int index = int(kind);
    return kindWordings[index >= 0 && index < AppError::kindCount ? index : int(AppError::Kind::unknown)];
}

} // namespace

QString AppError::title() const
{
    if (const LocalCodeWording *local = localCodeWording(*this))
        return translated(local->title);
    switch (kind) {
    case Kind::signInWaitlisted:
        return translated(waitlistedTitle);
    case Kind::signInClosed:
        return translated(closedTitle);
    default:
        return translated(wordingOf(kind).title);
    }
}

QString AppError::message() const
{
    if (const LocalCodeWording *local = localCodeWording(*this))
        return translated(local->message);
    switch (kind) {
    case Kind::signInWaitlisted:
        return translated(waitlistedMessage);
    case Kind::signInClosed:
        return translated(closedMessage);
    case Kind::rateLimited:
        if (recovery.kind() == ErrorRecovery::Kind::retryAfter)
            return translated(rateLimitWait).arg(recovery.seconds());
        break;
    case Kind::invalidKeyFormat:
        return translated(wordingOf(kind).message).arg(QLatin1String(apiKeyPrefix));
    default:
        break;
    }
    return translated(wordingOf(kind).message);
}

QString AppError::symbolName() const
{
    return QString::fromLatin1(wordingOf(kind).symbol);
}

QString AppError::technicalDetails() const
{
    return technicalDetails(vrax::Clock::current().wallNow());
}

QString AppError::technicalDetails(const QDateTime &now) const
{
    QStringList lines;
    lines << QStringLiteral("kind: ") + kindName(kind);
    if (status)
        lines << QStringLiteral("status: ") + QString::number(*status);
    if (code)
        lines << QStringLiteral("code: ") + *code;
    if (correlationId)
        lines << QStringLiteral("x-request-id: ") + *correlationId;
    if (detail)
        lines << QStringLiteral("detail: ") + *detail;
    lines << QStringLiteral("time: ") + vrax::formatTimestamp(now, vrax::TimestampFraction::None);
    return lines.join(QLatin1Char('\n'));
}

QString AppError::kindName(Kind kind)
{
    static const char *const names[kindCount] = {
        "offline",
        "timeout",
        "sessionEnded",
        "noPermission",
        "notFound",
        "conflict",
        "locked",
        "invalidInput",
        "rateLimited",
        "quotaExceeded",
        "planLimit",
        "billingProblem",
        "payloadTooLarge",
        "featureUnavailable",
        "serverUnavailable",
        "unexpectedResponse",
        "streamFailed",
        "appleSignInFailed",
        "appleSignInUnavailable",
        "appleEmailNotVerified",
        "appleAccountNotAllowed",
        "signInWaitlisted",
        "signInClosed",
        "invalidKeyFormat",
        "keyNotAccepted",
        "codeNotAccepted",
        "conversationEnded",
        "mfaRequired",
        "mfaNotEnrolled",
        "workspaceSwitchRefused",
        "companyAccessLost",
        "agentTerminated",
        "agentSuspended",
        "cancelled",
        "unknown",
    };
    const int index = int(kind);
    if (index < 0 || index >= kindCount)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[index]);
}

} // namespace velko
