// A request as the loopback server received it, kept for assertions.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>
#include <utility>

namespace velko::test {

struct RecordedRequest
{
    QByteArray method;                                // as sent, e.g. "POST"
    QByteArray path;                                  // as sent: percent-encoding kept, no query
    QByteArray rawQuery;                              // after "?", as sent; empty when none
    QList<std::pair<QString, QString>> query;         // decoded items in the order sent
    QList<std::pair<QByteArray, QByteArray>> headers; // names as sent, grouped by name
    QByteArray body;                                  // exactly as sent (multipart too)
    int clientPort = 0; // the client's end of the connection: equal ports, same connection

    // The first header of that name, compared without regard to case.
    std::optional<QByteArray> header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const { return header(name).has_value(); }
    // Every value of a header that was sent more than once.
    QList<QByteArray> headerValues(const QByteArray &name) const;
    // The first query item of that name (decoded); absent when not sent.
    std::optional<QString> queryItem(const QString &name) const;
    QList<QString> queryItemValues(const QString &name) const;
    // The path with its percent-encoding undone.
    QString decodedPath() const;
};

} // namespace velko::test
