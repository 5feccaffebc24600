#pragma once

// One quick message being written: its text (as typed or imported, not
// trimmed), the files attached to it in the order they were added, and
// whether a send of it stopped where the message may already have reached
// the platform (then it cannot be sent again until the person has looked).
//
//   auto draft = velko::makeModel<velko::QuickEntryDraft>(text, files);
//   draft->setText(QStringLiteral("Summarise this"));
//   if (!draft->isEmpty()) ...
//
// Observed fields notify only on a real change. Main thread only.

#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

namespace velko {

class QuickEntryDraft : public Model
{
    Q_OBJECT

public:
    // Use makeModel<QuickEntryDraft>(text, files); a fresh draft is empty.
    explicit QuickEntryDraft(QString text = {}, QList<QUrl> files = {});

    const QUuid &id() const { return m_id; }
    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text.set(text); }
    const QList<QUrl> &files() const { return m_files; }
    void setFiles(const QList<QUrl> &files) { m_files.set(files); }
    bool requiresDeliveryReview() const { return m_requiresDeliveryReview; }
    void setRequiresDeliveryReview(bool flagged) { m_requiresDeliveryReview.set(flagged); }

    // No text but white space and line breaks, and no files.
    bool isEmpty() const;

private:
    QUuid m_id;
    Observed<QString> m_text{this};
    Observed<QList<QUrl>> m_files{this};
    Observed<bool> m_requiresDeliveryReview{this, false};
};

} // namespace velko
