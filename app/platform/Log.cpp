#include "app/platform/Log.h"

namespace velko::Log {

Q_LOGGING_CATEGORY(notifications, "ai.velko.mac.notifications")
Q_LOGGING_CATEGORY(streams, "ai.velko.mac.streams")
Q_LOGGING_CATEGORY(agents, "ai.velko.mac.agents")
Q_LOGGING_CATEGORY(files, "ai.velko.mac.files")
Q_LOGGING_CATEGORY(settings, "ai.velko.mac.settings")
Q_LOGGING_CATEGORY(tasks, "ai.velko.mac.tasks")
Q_LOGGING_CATEGORY(preferences, "ai.velko.mac.preferences")
Q_LOGGING_CATEGORY(auth, "ai.velko.mac.auth")

namespace {

bool needsLogEscape(char16_t unit)
{
    if (unit == u'\\' || unit < 0x20 || unit == 0x7f)
        return true;
    if (unit < 0x80)
        return false;
    switch (QChar::category(char32_t(unit))) {
    case QChar::Other_Control:       // C1 controls, the next line character
    case QChar::Other_Format:        // direction overrides, invisible marks
    case QChar::Separator_Line:      // U+2028
    case QChar::Separator_Paragraph: // U+2029
        return true;
    default:
        return false;
    }
}

} // namespace

QString escaped(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && !needsLogEscape(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text.toString(); // the common case: nothing to change
    QString out = text.first(i).toString();
    out.reserve(text.size() + 8);
    for (; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!needsLogEscape(unit)) {
            out.append(QChar(unit));
            continue;
        }
        switch (unit) {
        case u'\\':
            out.append(QLatin1String("\\\\"));
            break;
        case u'\n':
            out.append(QLatin1String("\\n"));
            break;
        case u'\r':
            out.append(QLatin1String("\\r"));
            break;
        case u'\t':
            out.append(QLatin1String("\\t"));
            break;
        default:
            out.append(QStringLiteral("\\u%1").arg(uint(unit), 4, 16, QLatin1Char('0')));
        }
    }
    return out;
}

} // namespace velko::Log
