// A loopback script read from JSON, for the velko-loopback tool (manual runs
// of the application against scripted replies) and for tests that keep a
// scenario in a file. The format is described at the top of
// tests/support/tool/LoopbackTool.cpp.
#pragma once

#include "tests/support/ScriptedReply.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>

#include <optional>
#include <stdexcept>

namespace velko::test {

class LoopbackServer;

// A scenario that cannot be read; the message names the place, e.g.
// "routes[1].replies[0].status: expected an integer".
class ScenarioError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct LoopbackScenario
{
    struct Route
    {
        QByteArray method; // "*" for any
        QByteArray path;   // exact, or a prefix when it ends in "*"; empty when `pattern` is set
        std::optional<QRegularExpression> pattern;
        QList<ScriptedReply> replies; // one per request, the last repeating
    };

    std::optional<quint16> port;
    QList<Route> routes;

    // Reads the whole scenario or fails with ScenarioError; unknown members are
    // errors, so a misspelt key does not silently change what is served.
    static LoopbackScenario parse(const QByteArray &json);
    void applyTo(LoopbackServer &server) const;
};

} // namespace velko::test
