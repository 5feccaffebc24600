#pragma once

// Company proposals as the platform sends them, shared by the company tests.

#include <QtCore/QByteArray>

namespace velkotest {

inline const QByteArray pendingProposalsPath = "/api/v1/tenants/me/proposals";

inline QByteArray proposalJSON(const QByteArray &id, const QByteArray &status = "pending",
                               const QByteArray &extra = {})
{
    return R"({"proposal_id":")" + id + R"(","status":")" + status
           + R"(","base_version":3,"required_role":"admin","diff":[{"op":"add_agent","target":"Ada"}])" + extra + "}";
}

} // namespace velkotest
