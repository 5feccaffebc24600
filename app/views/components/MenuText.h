#pragma once

// A name from the platform or the person as the text of an action or a
// button: Qt reads "&" there as the mark of a mnemonic ("R&D" would show as
// "RD" with an underlined D), so every "&" is doubled to show as itself.
//
//   menu->addAction(velko::menuText(company.name));

#include <QtCore/QString>

namespace velko {

inline QString menuText(QString name)
{
    return name.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace velko
