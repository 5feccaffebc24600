#pragma once

// The company's status: draft, active, paused, or another status kept with
// the platform's text as sent.

#include <QtCore/QString>

#include <optional>

namespace velko {

class CompanyStatus
{
public:
    enum class Kind { other, draft, active, paused };

    CompanyStatus() = default; // other, with the empty text
    static CompanyStatus draft() { return CompanyStatus(Kind::draft); }
    static CompanyStatus active() { return CompanyStatus(Kind::active); }
    static CompanyStatus paused() { return CompanyStatus(Kind::paused); }
    static CompanyStatus other(QString raw) { return CompanyStatus(Kind::other, std::move(raw)); }

    // "draft", "active" and "paused", compared exactly and with case; any
    // other text is `other` with that text; no text is `other` with "".
    static CompanyStatus fromRaw(const std::optional<QString> &text);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The text of `other`; empty for the named statuses.
    const QString &rawText() const { return m_raw; }
    // The localized title; none for `other`, which callers show no text for.
    std::optional<QString> title() const;

    friend bool operator==(const CompanyStatus &, const CompanyStatus &) = default;

private:
    explicit CompanyStatus(Kind kind, QString raw = {}) : m_kind(kind), m_raw(std::move(raw)) {}

    Kind m_kind = Kind::other;
    QString m_raw;
};

} // namespace velko
