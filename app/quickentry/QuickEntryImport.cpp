#include "app/quickentry/QuickEntryImport.h"

#include "app/conversations/ConversationAttachments.h"
#include "app/conversations/MessageTextMarkers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSet>

namespace velko {

namespace {

QString quickEntryImportText(const char *source, const char *comment)
{
    return QCoreApplication::translate("QuickEntry", source, comment);
}

} // namespace

QString QuickEntryImportError::description() const
{
    switch (m_kind) {
    case Kind::invalidFile:
        return quickEntryImportText("Choose accessible files, rather than folders or web addresses.",
                                    "Quick message: a folder, web address or special file was handed over");
    case Kind::destinationChanged:
        return quickEntryImportText(
            "The draft or destination changed while choosing files. Choose the files again for this draft.",
            "Quick message: the file picker answered after the draft or agent changed");
    case Kind::textTooLong:
        //: %1 is the largest number of characters, formatted for the locale
        return quickEntryImportText(
                   "The text is longer than %1 characters, more than a quick message takes. Send a shorter "
                   "text, or save it in a file and attach the file.",
                   "Quick message: imported text over the limit")
            .arg(QLocale().toString(quickEntryMaxTextLength));
    case Kind::fileTooLarge:
        //: %1 is a file name, %2 the largest size (e.g. "512 MB")
        return quickEntryImportText("“%1” is larger than %2, the largest file a message can carry.",
                                    "Quick message: an imported file over the upload limit")
            .arg(m_fileName,
                 QLocale().formattedDataSize(quickEntryMaxFileBytes(), 0, QLocale::DataSizeTraditionalFormat));
    case Kind::unreadableFile:
        //: %1 is a file name, %2 the system's reason (e.g. "No such file or directory")
        return quickEntryImportText("“%1” couldn't be read: %2.", "Quick message: an imported file the system refused")
            .arg(m_fileName, m_reason);
    }
    return QString();
}

qint64 quickEntryMaxFileBytes()
{
    return ConversationAttachments::defaultMaxUploadBytes;
}

bool QuickEntryImport::isEmpty() const
{
    return text.trimmed().isEmpty() && files.isEmpty();
}

QList<int> QuickEntryImport::flaggedLines() const
{
    QList<int> flagged;
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView line = lines.at(i);
        if (line.contains(MessageTextMarkers::attachedFilesHeader)
            || line.contains(MessageTextMarkers::voiceMessageHeader)
            || line.contains(MessageTextMarkers::voiceCallPrefix))
            flagged.append(int(i + 1));
    }
    return flagged;
}

std::variant<QList<QUrl>, QuickEntryImportError> checkQuickEntryFiles(const QList<QUrl> &urls)
{
    QSet<QString> seen;
    QList<QUrl> checked;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            return QuickEntryImportError::invalidFile();
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.exists())
            return QuickEntryImportError::unreadableFile(
                info.fileName(), quickEntryImportText("No such file", "Quick message: why a file couldn't be read"));
        if (!info.isFile() || info.isDir())
            return QuickEntryImportError::invalidFile();
        if (!info.isReadable())
            return QuickEntryImportError::unreadableFile(
                info.fileName(),
                quickEntryImportText("Permission denied", "Quick message: why a file couldn't be read"));
        if (info.size() > quickEntryMaxFileBytes())
            return QuickEntryImportError::fileTooLarge(info.fileName());
        // Compared as written: two spellings of one path are two files.
        const QString key = url.toString(QUrl::FullyEncoded);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        checked.append(url);
    }
    return checked;
}

std::optional<QuickEntryImportError> checkQuickEntryText(const QString &text)
{
    if (text.size() > quickEntryMaxTextLength)
        return QuickEntryImportError::textTooLong();
    return std::nullopt;
}

} // namespace velko
