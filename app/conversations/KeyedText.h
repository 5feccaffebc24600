#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

namespace velko {

// A text to translate and its translator comment, written as
// QT_TRANSLATE_NOOP3(context, source, comment) so the translation tools read it.
struct SourceText
{
    const char *source;
    const char *comment;

    QString text(const char *context) const { return QCoreApplication::translate(context, source, comment); }
};

// A text looked up by a dotted key with an English default: when no
// translation gives the key a text of its own, the English default stands.
struct KeyedText
{
    SourceText key;
    const char *englishDefault;

    QString text(const char *context) const
    {
        const QString found = key.text(context);
        if (found == QLatin1String(key.source))
            return QString::fromUtf8(englishDefault);
        return found;
    }
};

} // namespace velko
