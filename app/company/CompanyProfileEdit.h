#pragma once

// The person's draft of an edit of the company profile's five free-text
// fields: whether it may be saved, exactly which fields a save sends, and
// carrying the person's edits over onto a newer profile.

#include "app/company/CompanyProfile.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>

namespace velko {

struct CompanyProfileEdit
{
    CompanyProfile original; // its version is the expected version of a save
    QString businessType;
    QString objective;
    QString description;
    QString targetCustomer;
    QString timezone;

    // A draft of the profile: each field its value, "" when absent.
    static CompanyProfileEdit of(const CompanyProfile &profile);

    // Length limits in characters as the person sees them (200, 2000, 5000,
    // 1000, 64), and a time zone that is empty or known to the system.
    bool isValid() const;
    // The fields whose trimmed text differs from the original's (absent
    // counting as ""), keyed "business_type", "objective", "description",
    // "target_customer", "timezone", each the trimmed text.
    vrax::JSONObject changes() const;
    // A draft of `newer` that keeps the fields the person changed here.
    CompanyProfileEdit rebased(const CompanyProfile &newer) const;

    friend bool operator==(const CompanyProfileEdit &, const CompanyProfileEdit &) = default;
};

} // namespace velko
