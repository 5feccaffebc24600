#pragma once

// The state of one file's download into the byte cache, as file views show
// it: on disk (with its address), failed (with the error), idle (nothing
// known or nothing running), or downloading.

#include "app/foundation/service/AppError.h"

#include <QtCore/QUrl>

#include <optional>

namespace velko {

class DownloadState
{
public:
    enum class Kind { ready, failed, idle, downloading };

    DownloadState() = default; // idle
    static DownloadState ready(QUrl url) { return DownloadState(Kind::ready, std::move(url), std::nullopt); }
    static DownloadState failed(AppError error) { return DownloadState(Kind::failed, {}, std::move(error)); }
    static DownloadState idle() { return DownloadState(); }
    static DownloadState downloading() { return DownloadState(Kind::downloading, {}, std::nullopt); }

    Kind kind() const { return m_kind; }
    bool isReady() const { return m_kind == Kind::ready; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The cached file of a ready state; empty otherwise.
    const QUrl &url() const { return m_url; }
    // The error of a failed state; null otherwise.
    const AppError *error() const { return m_error ? &*m_error : nullptr; }

    friend bool operator==(const DownloadState &a, const DownloadState &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        if (a.m_kind == Kind::ready)
            return a.m_url == b.m_url;
        if (a.m_kind == Kind::failed)
            return *a.m_error == *b.m_error;
        return true;
    }

private:
    DownloadState(Kind kind, QUrl url, std::optional<AppError> error)
        : m_kind(kind), m_url(std::move(url)), m_error(std::move(error))
    {
    }

    Kind m_kind = Kind::idle;
    QUrl m_url;
    std::optional<AppError> m_error;
};

} // namespace velko
