#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

namespace velko {

// A run's status in the platform's words. Each named case comes from exactly
// one wire word, compared whole and case-sensitively; any other word (the
// empty one included) is kept as `unknown` with the text received, so a new
// status on the platform never breaks reading a run.
class RunStatusValue
{
public:
    enum class Kind {
        queued,
        running,
        completed,
        failed,
        cancelled,
        timeout,
        guardrailBlocked,
        paused,
        awaitingApproval,
        awaitingInput,
        authRequired,
        rejected,
        unknown,
    };

    RunStatusValue(Kind kind = Kind::unknown) : m_kind(kind) {}
    static RunStatusValue unknown(QString text) { return RunStatusValue(Kind::unknown, std::move(text)); }
    // Never fails: a word that is not one of the twelve gives `unknown`.
    static RunStatusValue fromWire(const QString &text);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The text of an `unknown` status; empty for the named ones.
    const QString &unknownText() const { return m_text; }
    // The wire word: the named case's word, or the text kept by `unknown`.
    QString wireValue() const;

    friend bool operator==(const RunStatusValue &a, const RunStatusValue &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    RunStatusValue(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text; // only for `unknown`
};

size_t qHash(const RunStatusValue &status, size_t seed = 0) noexcept;

} // namespace velko
