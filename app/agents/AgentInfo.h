#pragma once

// How the application knows an agent of the workspace.
//
// AgentInfo is the one record every list, menu, mention, card and inspector
// shows; it is made from the platform's agent card (AgentCard), one agent of
// GET /api/v1/agents/{id} or of a page of GET /api/v1/agents (AgentCardPage).
// Cards are read leniently: only "agent_id" and "name" are required, and an
// optional member of the wrong type counts as absent.
//
//   AgentCardPage page = AgentCardPage::fromJSON(json);   // throws vrax::DecodingError
//   for (const AgentCard &card : page.items)
//       roster.append(AgentInfo(card));

#include "app/agents/AgentHire.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

struct AgentCard
{
    QString agentId;
    QString name;
    std::optional<QString> description;
    std::optional<QString> status;
    std::optional<QString> executionMode;
    std::optional<bool> bridgeServed;
    std::optional<vrax::JSONObject> metadata;
    std::optional<AgentHire> hire;
    std::optional<QString> bridgeStatus;

    // Throws vrax::DecodingError when "agent_id" or "name" is missing, null
    // or not a text, or the value is no object.
    static AgentCard fromJSON(const vrax::JSONValue &json);
};

// For the record codec (the typed request helper).
void decodeJSON(const vrax::JSONValue &json, AgentCard &out);

struct AgentCardPage
{
    QList<AgentCard> items;
    std::optional<QString> cursor;
    std::optional<bool> hasMore;

    // Throws vrax::DecodingError: "items" missing or no array, a card that
    // fails, a "cursor" that is no text, a "has_more" that is no boolean
    // (null counts as absent).
    static AgentCardPage fromJSON(const vrax::JSONValue &json);
};

void decodeJSON(const vrax::JSONValue &json, AgentCardPage &out);

struct AgentInfo
{
    // The platform's status words, and any other word it sends as `other`.
    class Status
    {
    public:
        enum class Kind { other, active, inactive, suspended, terminated, deposed };

        Status(Kind kind = Kind::active) : m_kind(kind) {}
        static Status other(const QString &text) { return Status(Kind::other, text); }
        static Status fromWire(const QString &text);
        // Absent (a missing, null or non-text member): active.
        static Status fromWire(const std::optional<QString> &text);

        Kind kind() const { return m_kind; }
        bool is(Kind kind) const { return m_kind == kind; }
        // The platform's text of `other`; empty for the named cases.
        const QString &otherText() const { return m_otherText; }
        QString wireValue() const;

        friend bool operator==(const Status &, const Status &) = default;

    private:
        Status(Kind kind, QString text) : m_kind(kind), m_otherText(std::move(text)) {}
        Kind m_kind;
        QString m_otherText;
    };
    using StatusKind = Status::Kind;

    QString id;
    QString name;                   // as sent, not trimmed
    std::optional<QString> summary; // the trimmed description; never empty
    Status status;
    bool isMachine = false; // runs through a local machine's bridge
    std::optional<vrax::JSONObject> ui;
    std::optional<AgentHire> hire;
    std::optional<QString> bridgeStatus;

    AgentInfo() = default;
    explicit AgentInfo(const AgentCard &card);

    friend bool operator==(const AgentInfo &, const AgentInfo &) = default;
};

size_t qHash(const AgentInfo::Status &status, size_t seed = 0);
size_t qHash(const AgentInfo &info, size_t seed = 0);

// "Inactive", "Suspended", "Deleted", "Replaced"; none for an active agent
// and for a status the application does not know.
std::optional<QString> agentStatusWord(const AgentInfo::Status &status);

} // namespace velko
