#pragma once

// A Markdown text kept parsed while it changes. While a reply streams in,
// each new piece of text re-reads only the last top-level block or two, not
// everything shown so far: a block that a later line started after it is
// closed and cannot change. A text that defines link references is read
// whole each time, since a definition may change links anywhere above it.
//
//   MarkdownSource source;
//   source.append(delta);                 // or setText(wholeText)
//   view.show(source.blocks(), source.firstChangedBlock());

#include "app/conversations/MarkdownBlockNode.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace velko {

class MarkdownSource
{
public:
    // Replaces the text; returns the index of the first block that may
    // differ from before (the block count when nothing changed).
    qsizetype setText(const QString &text);
    // Appends to the text, as a streamed reply grows.
    qsizetype append(QStringView more);

    const QString &text() const { return m_text; }
    const QList<MarkdownBlockNode> &blocks() const { return m_blocks; }

    // The blocks of a whole text. `htmlLevel` counts how many HTML blocks
    // the text was taken out of.
    static QList<MarkdownBlockNode> parseBlocks(const QString &markdown, int htmlLevel);

private:
    // One top-level block of the source: where it starts (UTF-16 offset) and
    // the index of its first converted block.
    struct Piece
    {
        qsizetype offset = 0;
        qsizetype firstBlock = 0;
    };

    qsizetype reparseAfter(qsizetype unchangedPrefix);
    void parseFrom(qsizetype pieceIndex);

    QString m_text;
    QList<MarkdownBlockNode> m_blocks;
    QList<Piece> m_pieces;
    bool m_hasReferenceDefinitions = false;
};

} // namespace velko
