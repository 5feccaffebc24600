#pragma once

// AppUpdater: tells the person when a newer version of the application is
// published. It reads an update feed (a small JSON document) only after
// checking a detached Ed25519 signature over its exact bytes with the public
// key built into the application, refuses a feed older than the last one it
// accepted or past its expiry, and never downloads or runs anything:
// installing is left to the system's package manager.
//
// Without a usable feed address (https, with a host) and key (32 bytes in
// standard base64) the updater is not configured and does nothing. The
// preferences may name the feed ("updates.feedAddress", "updates.publicKey").
//
// The feed, at its address; its signature at the same address followed by
// ".sig" (the 64 signature bytes, raw):
//
//   {"version": "1.4.0", "build": "415", "published_at": "2026-03-01T10:00:00Z",
//    "expires_at": "2026-04-01T10:00:00Z", "notes_url": "https://…"}
//
// Main thread only.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/ModelTasks.h"

#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vrax {
class HTTPTransport;
}

namespace velko {

class Preferences;

struct UpdateConfiguration
{
    enum class Availability { ready, developmentBuild, notConfigured };

    QString feedAddress;
    QString publicKey; // standard base64 of the 32-byte Ed25519 public key

    // ready only with an https feed address that has a host and a key that
    // decodes (no blanks, no line breaks) to exactly 32 bytes.
    static Availability availability(const QString &feedAddress, const QString &publicKey);
    // The stored feed ("updates.feedAddress", "updates.publicKey"), each
    // falling back to the built-in one when absent or empty. A stored
    // address that fails the check (not https, no host) leaves the updater
    // not configured: it never falls back to plain http.
    static UpdateConfiguration stored(const Preferences *preferences, const QString &builtInFeedAddress,
                                      const QString &builtInPublicKey);
};

// A feed that passed every check.
struct PublishedUpdate
{
    QString version;
    QString build;
    QDateTime publishedAt;
    std::optional<QDateTime> expiresAt;
    std::optional<QUrl> notesURL;

    friend bool operator==(const PublishedUpdate &, const PublishedUpdate &) = default;
};

struct UpdateFeed
{
    enum class Refusal { badSignature, unreadable, older, expired };

    // Whether `signature` is the Ed25519 signature of `bytes` by `publicKey`
    // (32 raw bytes).
    static bool verify(const QByteArray &bytes, const QByteArray &signature, const QByteArray &publicKey);
    // Verifies, then reads the feed; refuses one published before
    // `lastAccepted` or expired at `now`.
    static std::variant<PublishedUpdate, Refusal> read(const QByteArray &bytes, const QByteArray &signature,
                                                       const QByteArray &publicKey,
                                                       const std::optional<QDateTime> &lastAccepted,
                                                       const QDateTime &now);
};

class AppUpdater : public Model
{
    Q_OBJECT

public:
    // Fetches a document (the feed, its signature); throws on failure.
    using Fetch = std::function<vrax::Task<QByteArray>(QUrl url)>;

    // Use makeModel<AppUpdater>(...). `version` and `build` are the
    // application's; `fetch` defaults to the application's HTTP session;
    // `preferences` keeps the automatic-check switch and the last feed accepted.
    AppUpdater(UpdateConfiguration configuration, QString version, QString build, Preferences *preferences,
               Fetch fetch = {});
    ~AppUpdater() override;

    UpdateConfiguration::Availability availability() const { return m_availability; }
    // "1.4.0 (415)"; a missing part reads "?".
    const QString &versionLine() const { return m_versionLine; }

    // Observed.
    bool canCheck() const
    {
        return m_availability == UpdateConfiguration::Availability::ready && (!m_check.isValid() || m_check.isDone());
    }
    const std::optional<QDateTime> &lastCheck() const { return m_lastCheck; }
    bool checksAutomatically() const { return m_checksAutomatically; }
    void setChecksAutomatically(bool value);
    // Installing is the package manager's: the switch is kept for the
    // settings and changes nothing here.
    bool installsAutomatically() const { return m_installsAutomatically; }
    void setInstallsAutomatically(bool value);
    // A newer version than this one, from the last feed accepted.
    const std::optional<PublishedUpdate> &available() const { return m_available; }
    // Why the last check gave no answer, in the person's words; none after a good check.
    const std::optional<QString> &checkFailure() const { return m_checkFailure; }

    // Checks now when canCheck(); otherwise nothing.
    void checkForUpdates();

    // Whether `candidate` is a later version than `current` (dotted numbers).
    static bool isNewer(const QString &candidate, const QString &current);

signals:
    // A check has ended (found an update, found none, or failed): the
    // window that asked for it tells the person.
    void checkFinished();

private:
    static vrax::Task<> checkTask(WeakModel<AppUpdater> self);
    void finishCheck(const std::optional<QByteArray> &feed, const std::optional<QByteArray> &signature);
    void recordCheck(const std::optional<QByteArray> &feed, const std::optional<QByteArray> &signature);

    UpdateConfiguration m_configuration;
    UpdateConfiguration::Availability m_availability;
    QString m_version;
    QString m_versionLine;
    Preferences *m_preferences = nullptr;
    Fetch m_fetch;
    std::optional<QDateTime> m_lastCheck;
    bool m_checksAutomatically = false;
    bool m_installsAutomatically = false;
    std::optional<PublishedUpdate> m_available;
    std::optional<QString> m_checkFailure;
    vrax::TaskHandle<> m_check;
};

} // namespace velko
