#include "app/conversations/StreamConnection.h"

#include "sdk/core/StreamOptions.h"

#include <algorithm>
#include <limits>

namespace velko {

std::optional<StreamConnection> StreamConnection::forStreamState(const vrax::StreamState &state,
                                                                 const std::optional<LiveRun> &run)
{
    if (!run || run->hasEnded())
        return std::nullopt;
    switch (state.kind()) {
    case vrax::StreamState::Kind::connecting:
        return StreamConnection(Connecting{});
    case vrax::StreamState::Kind::connected:
        return StreamConnection(Live{});
    case vrax::StreamState::Kind::reconnecting:
        return StreamConnection(
            Reconnecting{int(std::clamp<qint64>(state.reconnectCount(), 0, std::numeric_limits<int>::max()))});
    case vrax::StreamState::Kind::disconnected:
        break;
    }
    return std::nullopt;
}

std::optional<StreamConnection> StreamConnection::afterStreamEnded(const std::optional<LiveRun> &run,
                                                                   const std::optional<AppError> &failure)
{
    if (!run || run->hasEnded())
        return std::nullopt;
    if (failure) {
        if (failure->kind == AppError::Kind::cancelled)
            return std::nullopt;
        return StreamConnection(Lost{*failure});
    }
    return StreamConnection(Lost{AppError(AppError::Kind::streamFailed, ErrorRecovery::retry())});
}

} // namespace velko
