#pragma once

// The idempotency keys of the company writes a model has begun and not yet
// settled: every resend of one logical write carries the same key, so the
// platform recognises it as a repeat. Each writing model holds one in a field
// of its own; nothing of it is stored or shared.
//
//   const QString operation = u"restore|"_s + QString::number(version);
//   spec.options.idempotencyKey = m_writeAttempts.key(operation);
//   ... send ...
//   m_writeAttempts.finish(operation, failure);   // none on success
//
// An operation name joins the write's action and what tells one such write
// from another with "|" ("launch|4", "<proposal>|reject|Too costly"). Where the
// name leaves part of the body out (a fit check's inputs), the key is taken
// with the body: a key belongs to one body, so a changed body gets a new one.

#include "app/foundation/service/AppError.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <optional>

namespace velko {

class CompanyWriteAttempts
{
public:
    // The key of the operation's attempt in flight, or a new one (upper-case
    // UUID text) stored at once.
    QString key(const QString &operation);
    // The same for a write whose body the name does not fix: the held key only
    // while it was taken for these very bytes; a different body replaces it
    // with a new key (the platform would refuse the old key with new bytes, or
    // replay its answer to the old ones).
    QString key(const QString &operation, const QByteArray &body);
    // The key kept for an operation; none when no attempt is unsettled.
    std::optional<QString> storedKey(const QString &operation) const;

    // Settles the operation once its write ended. The key is forgotten when a
    // reply arrived (the write succeeded, or the error carries a status of
    // 200-299 for a reply the caller rejected, or 400-499 for a refusal): the
    // platform has answered under that key and would only replay its answer.
    // It is kept for every other failure (no reply, a 5xx), so the next
    // attempt repeats the same write.
    void finish(const QString &operation, const std::optional<AppError> &error);
    // Forgets the keys of every operation whose name begins with `prefix`.
    void forgetPrefixed(const QString &prefix);

    const QHash<QString, QString> &keys() const { return m_keys; }

private:
    QHash<QString, QString> m_keys;
    QHash<QString, QByteArray> m_bodies; // for the keys taken with a body
};

} // namespace velko
