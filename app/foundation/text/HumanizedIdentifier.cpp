#include "app/foundation/text/HumanizedIdentifier.h"

#include <QtCore/QStringList>

namespace velko {

QString humanizedIdentifier(const QString &identifier)
{
    QString tail = identifier.mid(identifier.lastIndexOf(QLatin1Char('/')) + 1);
    tail.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    QString label = tail.split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (label.isEmpty())
        return identifier;
    // Upper-case the first character as a whole (a surrogate pair stays one).
    const qsizetype first = label.at(0).isHighSurrogate() && label.size() > 1 ? 2 : 1;
    return label.left(first).toUpper() + label.mid(first);
}

} // namespace velko
