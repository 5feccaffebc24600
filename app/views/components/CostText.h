#pragma once

// The text of an amount in US dollars, as run costs, usage and spending show
// it: the locale's currency form with two fraction digits, and "less than
// $0.01" for a positive amount below one cent.
//
//   label->setText(velko::costText(run.costUSD));

#include <QtCore/QLocale>
#include <QtCore/QString>

namespace velko {

QString costText(double amountUSD, const QLocale &locale = QLocale());
// An amount in a currency (ISO code) in the locale's currency form, with the
// currency's own number of fraction digits.
QString currencyText(double amount, const QString &currencyCode, const QLocale &locale = QLocale());

} // namespace velko
