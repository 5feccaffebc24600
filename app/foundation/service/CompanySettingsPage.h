#pragma once

namespace velko {

// A section of the company settings page. Errors lead to one where the
// person can fix what went wrong (plan, connections, approval rules).
enum class CompanySettingsPage {
    plan,
    members,
    usage,
    keys,
    connections,
    approvals,
    files,
};

} // namespace velko
