#pragma once

// Printing a conversation: its saved messages laid out as a styled document
// of their own (the title, "Conversation with" the agent, then each message
// with its author and time, its Markdown rendered as paragraphs, lists,
// quotes, code and tables, and the files it carried), always dark text on
// white paper whatever the desktop's theme, handed to the print dialog.
//
//   printConversation({title, agentName, entries}, window());

#include "app/conversations/TranscriptEntry.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>

#include <memory>

class QPrinter;
class QTextDocument;
class QWidget;

namespace velko {

struct PrintedConversation
{
    QString title;
    QString agentName;
    QList<TranscriptEntry> entries;
};

// The entries that print: the person's and the agent's messages with text
// (white space counts) or with files.
QList<TranscriptEntry> printableEntries(const QList<TranscriptEntry> &entries);
// The whole document, laid out for a page `pageWidth` points wide.
std::unique_ptr<QTextDocument> printedConversationDocument(const PrintedConversation &conversation);
// The size a printed page gives the document's layout: the printer's page
// between its margins, in the units the layout scales to the printer from.
QSizeF printedPageSize(const QPrinter &printer);
// Prints the document on `printer` (a PDF file in tests); false when nothing printed.
bool printConversationTo(const PrintedConversation &conversation, QPrinter &printer);
// Shows the print dialog (window-modal over `window` when one is given) and prints.
void printConversation(const PrintedConversation &conversation, QWidget *window);

} // namespace velko
