// A second launch of the application handing an address to the running one
// over the real instance socket.
#pragma once

#include "app/platform/linux/InstanceChannel.h"
#include "tests/support/SpinUntil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>

#include <chrono>
#include <future>

namespace velko::test {

// forward() blocks on its socket: it runs on a thread of its own while the
// running instance turns its event loop here (10 s of real time at most).
inline bool forwardFromSecondLaunch(const QString &address, const QString &path)
{
    auto sent = std::async(std::launch::async, [address, path]() { return InstanceChannel::forward(address, path); });
    velkotest::spinUntil([&sent]() { return sent.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(10));
    return sent.get();
}

} // namespace velko::test
