#pragma once

#include <QtCore/QString>

#include <cstddef>

namespace velko {

// Where a mission stands in its lifecycle, in the platform's words. Each named
// case comes from one wire word compared whole and case-sensitively; any other
// word is kept as `other` with the text received.
class MissionStatusValue
{
public:
    enum class Kind {
        draft,
        planning,
        awaitingAuthorization,
        executing,
        paused,
        verifying,
        completed,
        failed,
        aborted,
        other,
    };

    MissionStatusValue(Kind kind = Kind::draft) : m_kind(kind) { }
    static MissionStatusValue other(QString text) { return MissionStatusValue(Kind::other, std::move(text)); }
    // Never fails.
    static MissionStatusValue fromWire(const QString &text);

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The text of an `other` status; empty for the named ones.
    const QString &otherText() const { return m_text; }

    friend bool operator==(const MissionStatusValue &a, const MissionStatusValue &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    MissionStatusValue(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) { }
    Kind m_kind;
    QString m_text;
};

size_t qHash(const MissionStatusValue &status, size_t seed = 0) noexcept;

} // namespace velko
