#pragma once

// What a workspace window shows: one of the company's pages, the draft of a
// new conversation, or a conversation by its identifier. Only `session` and
// `draft` have a conversation model behind them.

#include <QtCore/QHashFunctions>
#include <QtCore/QString>

#include <optional>

namespace velko {

class ConversationSelection
{
public:
    enum class Kind { company, companySettings, inbox, agents, blueprint, launch, overview, draft, session };

    static ConversationSelection company() { return ConversationSelection(Kind::company); }
    static ConversationSelection companySettings() { return ConversationSelection(Kind::companySettings); }
    static ConversationSelection inbox() { return ConversationSelection(Kind::inbox); }
    static ConversationSelection agents() { return ConversationSelection(Kind::agents); }
    static ConversationSelection blueprint() { return ConversationSelection(Kind::blueprint); }
    static ConversationSelection launch() { return ConversationSelection(Kind::launch); }
    static ConversationSelection overview() { return ConversationSelection(Kind::overview); }
    static ConversationSelection draft() { return ConversationSelection(Kind::draft); }
    static ConversationSelection session(QString id) { return ConversationSelection(Kind::session, std::move(id)); }

    Kind kind() const { return m_kind; }
    bool isSession() const { return m_kind == Kind::session; }
    // The conversation's identifier, for `session`.
    std::optional<QString> sessionId() const
    {
        return m_kind == Kind::session ? std::optional<QString>(m_sessionId) : std::nullopt;
    }
    // Whether this shows the conversation with that identifier.
    bool isSession(const QString &id) const { return m_kind == Kind::session && m_sessionId == id; }

    friend bool operator==(const ConversationSelection &a, const ConversationSelection &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::session || a.m_sessionId == b.m_sessionId);
    }

private:
    explicit ConversationSelection(Kind kind, QString sessionId = {}) : m_kind(kind), m_sessionId(std::move(sessionId))
    {
    }

    Kind m_kind;
    QString m_sessionId;
};

inline size_t qHash(const ConversationSelection &selection, size_t seed = 0)
{
    if (selection.kind() != ConversationSelection::Kind::session)
        return qHashMulti(seed, int(selection.kind()));
    return qHashMulti(seed, int(selection.kind()), *selection.sessionId());
}

} // namespace velko
