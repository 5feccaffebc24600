#pragma once

// A word of one of the application's own status vocabularies (run, mission,
// task, step and conversation statuses, roles, outcomes). The platform's words
// map onto named kinds by an exact comparison; any other word is kept as the
// `other` kind with the text received, so reading one never fails. Each
// vocabulary derives from this with its own kinds and its own `fromWire`.

#include <QtCore/QString>

#include <utility>

namespace velko {

template <class Derived, class KindT, KindT initial>
class WireWord
{
public:
    using Kind = KindT;

    WireWord(Kind kind = initial) : m_kind(kind) {}
    static Derived other(QString text)
    {
        Derived word(Kind::other);
        word.m_text = std::move(text);
        return word;
    }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // The text of an `other` word; empty for the named ones.
    const QString &otherText() const { return m_text; }

    friend bool operator==(const WireWord &, const WireWord &) = default;

private:
    Kind m_kind;
    QString m_text;
};

} // namespace velko
