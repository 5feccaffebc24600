#pragma once

// Consent to share data with the AI models, recorded on this computer per
// scope: a person's account, or (for a key without a person) that key in
// that company. All records live as one JSON object under the user default
// "privacy.aiConsent"; a value that does not read counts as no records.

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace velko {

class Preferences;
struct Identity;

struct AIConsentRecord
{
    int version = 0;
    QDateTime date;

    friend bool operator==(const AIConsentRecord &a, const AIConsentRecord &b)
    {
        return a.version == b.version && a.date == b.date;
    }
};

class AIConsentScope
{
public:
    static AIConsentScope person(QString userId) { return AIConsentScope(true, std::move(userId), std::nullopt); }
    static AIConsentScope key(QString tenantId, std::optional<QString> keyPrefix)
    {
        return AIConsentScope(false, std::move(tenantId), std::move(keyPrefix));
    }

    // "user:<id>", or "key:<tenant>:<prefix>" with "unknown" for no prefix.
    QString storageKey() const;
    bool isPerson() const { return m_isPerson; }

    friend bool operator==(const AIConsentScope &, const AIConsentScope &) = default;

private:
    AIConsentScope(bool isPerson, QString id, std::optional<QString> prefix)
        : m_isPerson(isPerson), m_id(std::move(id)), m_prefix(std::move(prefix))
    {
    }
    bool m_isPerson;
    QString m_id;
    std::optional<QString> m_prefix;
};

struct AIConsentStatus
{
    std::optional<AIConsentRecord> granted; // none: consent is required

    bool isRequired() const { return !granted; }
    friend bool operator==(const AIConsentStatus &, const AIConsentStatus &) = default;
};

class UserDefaultsAIConsentStore
{
public:
    explicit UserDefaultsAIConsentStore(Preferences &store) : m_store(store) {}

    std::optional<AIConsentRecord> record(const AIConsentScope &scope) const;
    void save(const AIConsentRecord &record, const AIConsentScope &scope);
    void remove(const AIConsentScope &scope);

private:
    Preferences &m_store;
};

class AIConsent
{
public:
    // The consent version in force.
    static constexpr int currentVersion = 1;

    explicit AIConsent(Preferences &store, int version = currentVersion) : m_store(store), m_version(version) {}

    int version() const { return m_version; }
    UserDefaultsAIConsentStore &store() { return m_store; }

    // Required without a record or with an older version; granted otherwise.
    AIConsentStatus status(const AIConsentScope &scope) const;
    void save(const AIConsentRecord &record, const AIConsentScope &scope) { m_store.save(record, scope); }
    void remove(const AIConsentScope &scope) { m_store.remove(scope); }

    // What the consent covers, for the consent page and the account pane.
    static QString scopeDescription(const Identity *identity);

private:
    UserDefaultsAIConsentStore m_store;
    int m_version;
};

} // namespace velko
