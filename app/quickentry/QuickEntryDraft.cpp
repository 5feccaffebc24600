#include "app/quickentry/QuickEntryDraft.h"

namespace velko {

QuickEntryDraft::QuickEntryDraft(QString text, QList<QUrl> files) : m_id(QUuid::createUuid())
{
    m_text.set(std::move(text));
    m_files.set(std::move(files));
}

bool QuickEntryDraft::isEmpty() const
{
    return m_text->trimmed().isEmpty() && m_files->isEmpty();
}

} // namespace velko
