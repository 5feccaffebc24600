#pragma once

// What quick entry takes in from outside (the `velko --quick-entry` command
// line and the desktop's "Open With"), the check its files pass before they
// may join a draft, and the small values that guard the file picker and the
// attachment preview against answers that arrive too late.
//
// Limits are checked at the door: a text longer than maxTextLength and a file
// larger than the largest upload are refused whole, with a message, before
// anything is read (a file's size comes from its attributes, never from
// reading it).
//
// Main thread only; nothing here talks to the platform.

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace velko {

// Why a list of files or a text was refused.
class QuickEntryImportError
{
public:
    enum class Kind {
        invalidFile,        // a folder, a web address or another non-regular file
        destinationChanged, // the picker answered for a draft or destination that is gone
        textTooLong,        // more text than a quick message takes
        fileTooLarge,       // a file above the largest upload
        unreadableFile,     // the file system's own refusal (missing, no permission)
    };

    static QuickEntryImportError invalidFile() { return QuickEntryImportError(Kind::invalidFile); }
    static QuickEntryImportError destinationChanged() { return QuickEntryImportError(Kind::destinationChanged); }
    static QuickEntryImportError textTooLong() { return QuickEntryImportError(Kind::textTooLong); }
    static QuickEntryImportError fileTooLarge(QString fileName)
    {
        return QuickEntryImportError(Kind::fileTooLarge, std::move(fileName));
    }
    static QuickEntryImportError unreadableFile(QString fileName, QString reason)
    {
        return QuickEntryImportError(Kind::unreadableFile, std::move(fileName), std::move(reason));
    }

    Kind kind() const { return m_kind; }
    // The file the error is about (its name only), where it names one.
    const QString &fileName() const { return m_fileName; }
    // The sentence shown to the person.
    QString description() const;

    friend bool operator==(const QuickEntryImportError &, const QuickEntryImportError &) = default;

private:
    explicit QuickEntryImportError(Kind kind, QString fileName = {}, QString reason = {})
        : m_kind(kind), m_fileName(std::move(fileName)), m_reason(std::move(reason))
    {
    }

    Kind m_kind;
    QString m_fileName;
    QString m_reason;
};

// The longest text an import carries, in UTF-16 code units.
inline constexpr qsizetype quickEntryMaxTextLength = 100000;
// The largest file an import carries (the largest upload a conversation takes).
qint64 quickEntryMaxFileBytes();

// Text and files handed over from outside.
struct QuickEntryImport
{
    QString text;
    QList<QUrl> files;

    // The text trimmed of white space and line breaks is empty and no file is left.
    bool isEmpty() const;
    // The lines of the text that carry what the application adds for the agent
    // (the attached-files or voice-message header, the voice-call
    // instruction): conversations hide such lines later, so the person is
    // told at import. Numbered from 1.
    QList<int> flaggedLines() const;

    friend bool operator==(const QuickEntryImport &, const QuickEntryImport &) = default;
};

// The files checked for a draft: regular files only, each listed once (the
// first occurrence kept, compared as written), each within the size limit.
// The first bad entry refuses the whole list. Reads attributes only.
std::variant<QList<QUrl>, QuickEntryImportError> checkQuickEntryFiles(const QList<QUrl> &urls);
// The text refused when it is longer than quickEntryMaxTextLength.
std::optional<QuickEntryImportError> checkQuickEntryText(const QString &text);

// Taken when the file picker opens and compared with a fresh one when it
// answers: a picker answer for another draft, sign-in, destination or
// permission is refused.
struct QuickEntryFileChoice
{
    QUuid draftID;
    QUuid generation;
    std::optional<QString> agentID;
    std::optional<bool> canUpload;

    friend bool operator==(const QuickEntryFileChoice &, const QuickEntryFileChoice &) = default;
};

// A request to show one attached file, valid only for the owner, draft,
// sign-in and panel showing it was made for.
struct QuickEntryFilePreviewRequest
{
    QUuid ownerID;
    QUuid draftID;
    QUuid generation;
    QUuid presentationID;
    QUrl url;

    friend bool operator==(const QuickEntryFilePreviewRequest &, const QuickEntryFilePreviewRequest &) = default;
};

} // namespace velko
