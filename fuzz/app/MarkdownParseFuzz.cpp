// Markdown from agents and documents: any bytes must parse without a crash or
// an endless loop (an HTML block that stripping leaves unchanged used to
// recurse until the stack overflowed), and a text streamed in two pieces
// must give the blocks of the whole text read at once.
#include "app/conversations/MarkdownBlockNode.h"
#include "app/conversations/MarkdownSource.h"

#include <QtCore/QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<velko::MarkdownBlockNode> whole = velko::MarkdownBlockNode::parse(text);
    (void)velko::MarkdownBlockNode::plainText(whole);

    const qsizetype cut = size > 0 ? qsizetype(data[0]) * text.size() / 256 : 0;
    velko::MarkdownSource streamed;
    streamed.append(QStringView(text).left(cut));
    streamed.append(QStringView(text).mid(cut));
    if (streamed.blocks() != whole)
        std::abort();
    return 0;
}
