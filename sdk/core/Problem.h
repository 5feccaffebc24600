#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace vrax {

// One per-field validation error of a problem document.
struct FieldError
{
    std::optional<QString> field;
    std::optional<QString> message;

    friend bool operator==(const FieldError &, const FieldError &) = default;
};

// The platform's problem document: the body of a failed reply.
// JSON members: "type", "title", "status", "detail", "correlationId", "errors".
struct Problem
{
    std::optional<QString> type;
    std::optional<QString> title;
    std::optional<qint64> status;
    std::optional<QString> detail;
    std::optional<QString> correlationId;
    std::optional<QList<FieldError>> errors;

    friend bool operator==(const Problem &, const Problem &) = default;
};

size_t qHash(const FieldError &error, size_t seed = 0) noexcept;
size_t qHash(const Problem &problem, size_t seed = 0) noexcept;

} // namespace vrax
