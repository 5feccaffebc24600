#include "app/quickentry/QuickEntryCommandLine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QIODevice>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace velko::QuickEntryCommandLine {

namespace {

const QString quickEntryAddressHead = QStringLiteral("velko:quick-entry?");

QString commandLineText(const char *source, const char *comment)
{
    return QCoreApplication::translate("QuickEntry", source, comment);
}

// At most `limit` bytes and one more, so that "too long" is known without
// reading the rest.
std::optional<QByteArray> readBounded(QIODevice *device, qint64 limit)
{
    QByteArray data;
    for (;;) {
        const QByteArray chunk = device->read(std::min<qint64>(64 * 1024, limit + 1 - data.size()));
        if (chunk.isEmpty())
            return data; // the end of the input
        data += chunk;
        if (data.size() > limit)
            return std::nullopt;
    }
}

} // namespace

bool isRequested(const QStringList &arguments)
{
    return !arguments.isEmpty() && arguments.first() == QLatin1String(option);
}

std::variant<QuickEntryImport, QString> parse(const QStringList &arguments, const QString &workingFolder,
                                              QIODevice *standardInput)
{
    QuickEntryImport import;
    QStringList operands;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded
                   && (argument == QLatin1String("--text") || argument.startsWith(QLatin1String("--text=")))) {
            QString value;
            if (argument == QLatin1String("--text")) {
                if (i + 1 >= arguments.size())
                    return commandLineText("--text needs a text, or - to read it from standard input.",
                                           "Command line: --text given without its value");
                value = arguments.at(++i);
            } else {
                value = argument.mid(7);
            }
            if (value == QLatin1String("-")) {
                // UTF-8 takes at most three bytes for each UTF-16 unit.
                const auto bytes = standardInput ? readBounded(standardInput, quickEntryMaxTextLength * 3)
                                                 : std::optional<QByteArray>(QByteArray());
                if (!bytes)
                    return QuickEntryImportError::textTooLong().description();
                value = QString::fromUtf8(*bytes);
            }
            import.text = value;
        } else if (!optionsEnded && argument.startsWith(u'-') && argument != QLatin1String("-")) {
            //: %1 is the option as typed
            return commandLineText("Unknown option %1 for --quick-entry.", "Command line: an option it doesn't know")
                .arg(argument);
        } else {
            operands.append(argument);
        }
    }
    if (const auto refusal = checkQuickEntryText(import.text))
        return refusal->description();

    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    for (const QString &operand : operands) {
        if (operand.startsWith(QLatin1String("file:"))) {
            import.files.append(QUrl(operand));
        } else if (scheme.match(operand).hasMatch()) {
            return QuickEntryImportError::invalidFile().description();
        } else {
            import.files.append(QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(operand))));
        }
    }
    auto checked = checkQuickEntryFiles(import.files);
    if (const auto *error = std::get_if<QuickEntryImportError>(&checked))
        return error->description();
    import.files = std::get<QList<QUrl>>(checked);
    if (import.isEmpty())
        return commandLineText("The selection doesn't contain text or files to review.",
                               "Command line: --quick-entry with nothing to send");
    return import;
}

QString address(const QuickEntryImport &import)
{
    QByteArray query = "text=" + QUrl::toPercentEncoding(import.text);
    for (const QUrl &file : import.files)
        query += "&file=" + QUrl::toPercentEncoding(file.toString(QUrl::FullyEncoded));
    return quickEntryAddressHead + QString::fromLatin1(query);
}

std::optional<QuickEntryImport> fromAddress(const QString &address)
{
    if (!address.startsWith(quickEntryAddressHead))
        return std::nullopt;
    QuickEntryImport import;
    const QStringList items = address.mid(quickEntryAddressHead.size()).split(u'&', Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString name = item.left(equals);
        const QString value = QUrl::fromPercentEncoding(item.mid(equals + 1).toLatin1());
        if (name == QLatin1String("text"))
            import.text = value;
        else if (name == QLatin1String("file"))
            import.files.append(QUrl(value, QUrl::StrictMode));
    }
    return import;
}

} // namespace velko::QuickEntryCommandLine
