#pragma once

#include "app/platform/PreferencesStorage.h"

namespace velko {

// The preferences as one file, owner-only (0600) in an owner-only folder made
// when missing, replaced atomically on every write. Unreadable contents are
// renamed "<file>.corrupt-<UTC time>" next to it.
class PreferencesFile final : public PreferencesStorage
{
public:
    // <AppConfigLocation>/preferences.json
    static QString defaultPath();

    explicit PreferencesFile(const QString &path = defaultPath()) : m_path(path) {}

    QString location() const override { return m_path; }
    Contents read() override;
    std::optional<QString> setAside() override;
    std::optional<QString> write(const QByteArray &bytes) override;

private:
    QString m_path;
};

} // namespace velko
