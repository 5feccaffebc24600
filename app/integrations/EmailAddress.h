#pragma once

// The loose e-mail shape check of the forms that take an address (the
// invitation form, the e-mail delivery target, the sign-in by e-mail code).

#include <QtCore/QString>

namespace velko {

// Whether `text` has the rough shape of an e-mail address: after spaces and
// tabs are removed at both ends, no white space at all (a line break is not
// removed and counts), exactly one "@", something before it, and a domain
// with a "." that neither begins nor ends it. Nothing else is checked.
bool isPlausibleEmailAddress(const QString &text);

} // namespace velko
