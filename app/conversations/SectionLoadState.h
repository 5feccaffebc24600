#pragma once

// The load state of a section that loads only when a view asks for it (the
// archive of the conversation list): failed with its error, not loaded yet,
// loading, loaded. Two failed states are equal when their errors are.

#include "app/foundation/service/AppError.h"

#include <optional>

namespace velko {

class SectionLoadState
{
public:
    enum class Kind { failed, notLoaded, loading, loaded };

    SectionLoadState() = default; // notLoaded

    static SectionLoadState notLoaded() { return SectionLoadState(Kind::notLoaded); }
    static SectionLoadState loading() { return SectionLoadState(Kind::loading); }
    static SectionLoadState loaded() { return SectionLoadState(Kind::loaded); }
    static SectionLoadState failed(AppError error) { return SectionLoadState(std::move(error)); }

    Kind kind() const { return m_kind; }
    // The error of a failed state; null otherwise.
    const AppError *error() const { return m_error ? &*m_error : nullptr; }

    friend bool operator==(const SectionLoadState &a, const SectionLoadState &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        return a.m_kind != Kind::failed || *a.m_error == *b.m_error;
    }

private:
    explicit SectionLoadState(Kind kind) : m_kind(kind) {}
    explicit SectionLoadState(AppError error) : m_kind(Kind::failed), m_error(std::move(error)) {}

    Kind m_kind = Kind::notLoaded;
    std::optional<AppError> m_error;
};

} // namespace velko
