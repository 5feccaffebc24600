// What an AppError says to the person: a title, a message and a symbol chosen
// by its kind, and the technical details behind "Copy Details". The
// platform's own words (detail) never reach the title or the message.

#include "app/foundation/AppError.h"
#include "app/foundation/APIKeyFormat.h"

#include "sdk/core/Formats.h"
#include "sdk/core/async/Clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>

namespace velko {

namespace {

constexpr char context[] = "AppError";

QString title(const char *text)
{
    return QCoreApplication::translate(context, text, "Error title");
}

QString message(const char *text)
{
    return QCoreApplication::translate(context, text, "Error message");
}

QString translated(const char *text, const char *comment)
{
    return QCoreApplication::translate(context, text, comment);
}

// A text looked up by a dotted key; the English default when no translation
// gives the key another text.
QString keyed(const char *key, const char *englishDefault, const char *comment)
{
    const QString text = QCoreApplication::translate(context, key, comment);
    if (text == QLatin1String(key))
        return QString::fromUtf8(englishDefault);
    return text;
}

// Titles and messages of the local codes features raise with `unexpectedResponse`.
struct LocalCodeWording
{
    const char *code;
    const char *title;
    const char *titleComment;
    const char *message;
    const char *messageComment;
};

const LocalCodeWording localCodes[] = {
    {"QUEUED_MESSAGE_BODY_MISSING",
     QT_TRANSLATE_NOOP("AppError", "Review Queued Message"),
     "Interrupted local dispatch state",
     QT_TRANSLATE_NOOP("AppError",
                        "This saved message may have been sent before. Its original request isn't available to retry "
                        "safely. Check the conversation, then use Edit to return its text and files to your draft."),
     "Legacy local queue keeps content but cannot replay an unknown request body"},
    {"APPROVAL_DETAILS_UNAVAILABLE",
     QT_TRANSLATE_NOOP("AppError", "Couldn't Read the Requested Actions"),
     "Error title when optional pending approval details are absent",
     QT_TRANSLATE_NOOP("AppError",
                        "The platform hasn't returned the original action details. Try reading them again. Your "
                        "reviewed actions are preserved; nothing new was allowed."),
     "Recover an omitted optional approval list without suggesting an app update"},
    {"QUESTION_DETAILS_UNAVAILABLE",
     QT_TRANSLATE_NOOP("AppError", "Couldn't Read the Question"),
     "Error title when the optional pending question is absent",
     QT_TRANSLATE_NOOP("AppError",
                        "The platform hasn't returned the original question. Try reading it again. Your answer and "
                        "draft are preserved; nothing new was submitted."),
     "Recover an omitted optional pending question without losing an answer"},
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

} // namespace

QString AppError::title() const
{
    if (const LocalCodeWording *local = localCodeWording(*this))
        return translated(local->title, local->titleComment);
    switch (kind) {
    case Kind::offline:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "No Connection"));
    case Kind::timeout:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "The Server Took Too Long"));
    case Kind::sessionEnded:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Session Ended"));
    case Kind::noPermission:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Not Allowed for This Sign-In"));
    case Kind::notFound:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "No Longer Available"));
    case Kind::conflict:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Something Changed Meanwhile"));
    case Kind::locked:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Locked by a Legal Hold"));
    case Kind::invalidInput:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Request Not Accepted"));
    case Kind::rateLimited:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Request Limit Reached"));
    case Kind::quotaExceeded:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Company Quota Reached"));
    case Kind::planLimit:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Plan Limit Reached"));
    case Kind::billingProblem:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Billing Needs Attention"));
    case Kind::payloadTooLarge:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Too Large to Send"));
    case Kind::featureUnavailable:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Feature Not Available in This Company"));
    case Kind::serverUnavailable:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Service Unavailable"));
    case Kind::unexpectedResponse:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Unexpected Reply from the Service"));
    case Kind::streamFailed:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Live Updates Interrupted"));
    case Kind::appleSignInFailed:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Sign in with Apple Didn't Finish"));
    case Kind::appleSignInUnavailable:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Sign in with Apple Isn't Available"));
    case Kind::appleEmailNotVerified:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Apple Didn't Share a Verified Email"));
    case Kind::appleAccountNotAllowed:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "This Account Can't Use Sign in with Apple"));
    case Kind::signInWaitlisted:
        return keyed("error.waitlisted.title", "You're on the Waitlist",
                     "Error title: the platform has a waitlist and this person is on it");
    case Kind::signInClosed:
        return keyed("error.sign_in_closed.title", "Sign-In Is Closed for Now",
                     "Error title: the platform isn't taking sign-ins right now");
    case Kind::invalidKeyFormat:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "That Doesn't Look Like a Key"));
    case Kind::keyNotAccepted:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Key Not Accepted"));
    case Kind::codeNotAccepted:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Code Not Accepted"));
    case Kind::conversationEnded:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "This Conversation Has Ended"));
    case Kind::mfaRequired:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Confirm It's You"));
    case Kind::mfaNotEnrolled:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Two-Factor Authentication Needed"));
    case Kind::workspaceSwitchRefused:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Can't Open This Company Here"));
    case Kind::companyAccessLost:
        return translated(QT_TRANSLATE_NOOP("AppError", "No Access to This Company"),
                          "Error title: the company that was open refused this sign-in");
    case Kind::agentTerminated:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "The Agent Was Terminated"));
    case Kind::agentSuspended:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "The Agent Is Suspended"));
    case Kind::cancelled:
        return velko::title(QT_TRANSLATE_NOOP("AppError", "Cancelled"));
    case Kind::unknown:
        break;
    }
    return velko::title(QT_TRANSLATE_NOOP("AppError", "Couldn't Complete the Action"));
}

QString AppError::message() const
{
    if (const LocalCodeWording *local = localCodeWording(*this))
        return translated(local->message, local->messageComment);
    switch (kind) {
    case Kind::offline:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Check the connection and try again."));
    case Kind::timeout:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The request didn't finish in time. Trying again usually helps."));
    case Kind::sessionEnded:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "Your sign-in expired or was revoked. Sign in again to continue."));
    case Kind::noPermission:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError", "Your role or this sign-in doesn't allow it. Ask a company administrator."));
    case Kind::notFound:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "It may have been deleted or moved."));
    case Kind::conflict:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Another change happened first. Reload and try again."));
    case Kind::locked:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError", "The company is under a legal hold, so this can't be changed. Ask the company owner."));
    case Kind::invalidInput:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError", "The service didn't accept what was sent. Check what you entered and try again."));
    case Kind::rateLimited:
        if (recovery.kind() == ErrorRecovery::Kind::retryAfter)
            return translated(QT_TRANSLATE_NOOP("AppError", "Too many requests. Wait %1 s and try again."),
                              "Error message with the wait in seconds")
                .arg(recovery.seconds());
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Please wait a moment and try again."));
    case Kind::quotaExceeded:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "New runs resume next period or after the owner changes the plan."));
    case Kind::planLimit:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError", "The company reached a limit of its plan, such as the number of open conversations. Delete "
                        "older ones or ask the owner to raise the limit."));
    case Kind::billingProblem:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The company's billing needs attention. Ask the company owner."));
    case Kind::payloadTooLarge:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The message or its files are too large. Shorten it and send again."));
    case Kind::featureUnavailable:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "The platform this company runs on doesn't provide it."));
    case Kind::serverUnavailable:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The service is having trouble. Trying again shortly usually helps."));
    case Kind::unexpectedResponse:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The reply didn't have the expected shape. Updating the app may help."));
    case Kind::streamFailed:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Reconnecting automatically. Progress is preserved."));
    case Kind::appleSignInFailed:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "Try again, or sign in with a code sent to your email."));
    case Kind::appleSignInUnavailable:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError", "This version of the app can't use Sign in with Apple yet. Use an email code or an API key."));
    case Kind::appleEmailNotVerified:
        return velko::message(QT_TRANSLATE_NOOP("AppError",
                                                "Sign in with a code sent to your email instead, or verify the email "
                                                "of your Apple Account and try again."));
    case Kind::appleAccountNotAllowed:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Sign in with an API key instead."));
    case Kind::signInWaitlisted:
        return keyed("error.waitlisted.message",
                     "Velko isn't open to everyone yet. You'll get an email when your account is ready.",
                     "Error message: on the waitlist");
    case Kind::signInClosed:
        return keyed("error.sign_in_closed.message", "Velko isn't taking sign-ins right now. Try again later.",
                     "Error message: sign-in closed");
    case Kind::invalidKeyFormat:
        return velko::message(
                   QT_TRANSLATE_NOOP("AppError", "Keys start with %1 and have two parts separated by underscores."))
            .arg(QLatin1String(apiKeyPrefix));
    case Kind::keyNotAccepted:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError",
            "The platform didn't accept this key. Check that you copied all of it and that it wasn't revoked."));
    case Kind::codeNotAccepted:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "This code is wrong or has expired. Check it, or ask for a new one."));
    case Kind::conversationEnded:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "It no longer accepts messages, so this one wasn't delivered."));
    case Kind::mfaRequired:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Enter a code from your authenticator app to continue."));
    case Kind::mfaNotEnrolled:
        return velko::message(QT_TRANSLATE_NOOP(
            "AppError",
            "This action needs two-factor authentication. Turn it on in Settings \u203A Account."));
    case Kind::workspaceSwitchRefused:
        return velko::message(QT_TRANSLATE_NOOP("AppError",
                                                "This sign-in can't act in that company. Open it on the web, or sign "
                                                "in with a key created in that company."));
    case Kind::companyAccessLost: {
        static constexpr char comment[] =
            "Error message: a key bound to a company the person lost access to; there is no other company to choose";
        return translated(QT_TRANSLATE_NOOP("AppError",
                                             "You no longer have access to the company that was open. Sign out, then "
                                             "sign in with an account or a key that has access."),
                          comment);
    }
    case Kind::agentTerminated:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "This run can't continue because its agent no longer exists."));
    case Kind::agentSuspended:
        return velko::message(
            QT_TRANSLATE_NOOP("AppError", "The run waits until a company administrator activates its agent."));
    case Kind::cancelled:
        return velko::message(QT_TRANSLATE_NOOP("AppError", "Nothing was changed."));
    case Kind::unknown:
        break;
    }
    return velko::message(QT_TRANSLATE_NOOP(
        "AppError", "Trying again usually helps. If it keeps happening, copy the details and report it."));
}

QString AppError::symbolName() const
{
    switch (kind) {
    case Kind::offline:
        return QStringLiteral("wifi.slash");
    case Kind::timeout:
    case Kind::rateLimited:
        return QStringLiteral("clock");
    case Kind::sessionEnded:
    case Kind::appleSignInFailed:
    case Kind::appleSignInUnavailable:
    case Kind::appleEmailNotVerified:
    case Kind::appleAccountNotAllowed:
        return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case Kind::noPermission:
    case Kind::locked:
    case Kind::signInClosed:
        return QStringLiteral("lock");
    case Kind::quotaExceeded:
    case Kind::planLimit:
        return QStringLiteral("gauge.with.needle");
    case Kind::billingProblem:
        return QStringLiteral("creditcard");
    case Kind::signInWaitlisted:
        return QStringLiteral("hourglass");
    case Kind::invalidKeyFormat:
    case Kind::keyNotAccepted:
        return QStringLiteral("key");
    case Kind::codeNotAccepted:
        return QStringLiteral("number.circle");
    case Kind::conversationEnded:
        return QStringLiteral("clock.badge.xmark");
    case Kind::mfaRequired:
    case Kind::mfaNotEnrolled:
        return QStringLiteral("lock.shield");
    case Kind::workspaceSwitchRefused:
    case Kind::companyAccessLost:
        return QStringLiteral("building.2");
    case Kind::agentTerminated:
        return QStringLiteral("xmark.octagon");
    case Kind::agentSuspended:
        return QStringLiteral("pause.octagon");
    case Kind::notFound:
    case Kind::conflict:
    case Kind::invalidInput:
    case Kind::payloadTooLarge:
    case Kind::featureUnavailable:
    case Kind::serverUnavailable:
    case Kind::unexpectedResponse:
    case Kind::streamFailed:
    case Kind::cancelled:
    case Kind::unknown:
        break;
    }
    return QStringLiteral("exclamationmark.triangle");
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
        "offline",          "timeout",          "sessionEnded",          "noPermission",
        "notFound",         "conflict",         "locked",                "invalidInput",
        "rateLimited",      "quotaExceeded",    "planLimit",             "billingProblem",
        "payloadTooLarge",  "featureUnavailable", "serverUnavailable",   "unexpectedResponse",
        "streamFailed",     "appleSignInFailed", "appleSignInUnavailable", "appleEmailNotVerified",
        "appleAccountNotAllowed", "signInWaitlisted", "signInClosed",    "invalidKeyFormat",
        "keyNotAccepted",   "codeNotAccepted",  "conversationEnded",     "mfaRequired",
        "mfaNotEnrolled",   "workspaceSwitchRefused", "companyAccessLost", "agentTerminated",
        "agentSuspended",   "cancelled",        "unknown",
    };
    const int index = int(kind);
    if (index < 0 || index >= kindCount)
        return QStringLiteral("unknown");
    return QString::fromLatin1(names[index]);
}

} // namespace velko
