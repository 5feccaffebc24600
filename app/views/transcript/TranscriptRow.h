#pragma once

// The base of every row of the transcript column, and what rows share: the
// conversation model, the environment and the view state the column keeps
// for rows (which disclosures are open), since rows are recycled.
//
// A row is bound to an item (bind) and may be bound to another item of the
// same kind later; it sizes itself by height for width.

#include "app/views/transcript/InlineFileView.h"
#include "app/views/transcript/TranscriptEnvironment.h"
#include "app/views/transcript/TranscriptItem.h"

#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QLabel;
#include <QtWidgets/QProgressBar>

namespace velko {

class ConversationModel;

struct TranscriptRowContext
{
    std::shared_ptr<ConversationModel> model;
    TranscriptEnvironment environment;
    // Asks again for a new reply to the person's last message, when that is still allowed.
    std::function<void()> retry;
    // A made row whose content changed outside a binding (a streamed reply): measured again at once.
    std::function<void(QWidget *row)> rowChanged;
    // Open disclosures, by "<entry id>|<which>"; kept by the column across recycling.
    QSet<QString> expanded;
    // The workspace's files behind the file views of messages.
    InlineFileAccess files;
};

class TranscriptRow : public QWidget
{
    Q_OBJECT
public:
    TranscriptRow(TranscriptItemKind kind, TranscriptRowContext &context, QWidget *parent = nullptr);

    TranscriptItemKind kind() const { return m_kind; }
    virtual void bind(const TranscriptItem &item) = 0;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    TranscriptRowContext &m_context;

private:
    TranscriptItemKind m_kind;
};

// Shared pieces of rows.
namespace transcript {

// The text colour at a lower alpha, for secondary text.
QColor secondaryColour(const QWidget *widget);
// A wrapping label in a text style, optionally secondary and selectable.
QLabel *label(const QString &text, int style, bool secondary = false, QWidget *parent = nullptr);
// A small indeterminate spinner labelled "In Progress".
QProgressBar *spinner(QWidget *parent = nullptr);
QString inProgressText();
// Copies text as plain text.
void copyPlainText(const QString &text);

} // namespace transcript

} // namespace velko

namespace velko::transcript {

// A row of a symbol and a wrapping text in a text style.
QWidget *iconLabel(const QString &symbol, const QString &text, int style, const QColor &colour,
                   QWidget *parent = nullptr);
// The text and symbol of a run end note.
QString runEndNoteText(const RunEndNote &note);
QString runEndNoteSymbol(const RunEndNote &note);
// The localised label of a run status ("Completed", "Didn't finish"…).
QString runStatusLabel(const RunStatusValue &status);

} // namespace velko::transcript
