// velko-loopback: serves a scripted scenario on 127.0.0.1 for manual runs of
// the application against known replies.
//
//     velko-loopback scenario.json [--port N]
//
// Prints "port N" on the first line of standard output once it listens, then
// one line per request on standard error, and serves until SIGINT or SIGTERM.
// Without --port it uses the scenario's "port", else a free port.
//
// Scenario format (JSON; unknown members are errors):
//
// {
//   "port": 8080,                          optional
//   "routes": [                            the last matching route wins
//     {
//       "method": "GET",                   optional, "*" (any) when left out
//       "path": "/v1/conversations",       the path as sent, no query; a
//                                          trailing "*" makes it a prefix
//       "pattern": "^/v1/runs/[^/]+$",     instead of "path": a regular expression
//       "reply": { ... }                   one reply for every request, or
//       "replies": [ { ... }, { ... } ]    one per request, the last repeating
//     }
//   ]
// }
//
// A reply:
// {
//   "status": 503,                         optional, 200
//   "headers": { "retry-after": "1" },     optional
//   "body": "text",                        the body as it stands, or
//   "json": { "any": "value" },            any JSON value, written compactly, with
//                                          Content-Type application/json unless
//                                          "headers" gives one, or
//   "events": [ ... ],                     a server-sent event stream, each item
//                                          written as its own chunk
//   "end": "finish",                       after the events: "finish" ends the
//                                          response, "drop" closes the socket,
//                                          "silent" holds the connection open
//   "delayMs": 250,                        optional wait before anything is sent
//   "dropAfterBytes": 10                   send this much of the body, then close
// }
//
// An event-stream item holds exactly one of
//   { "data": "text" or any JSON value, "event": "name", "id": "42" },
//   { "comment": "keep-alive" }, { "retry": 5000 }, { "raw": "data: {\"cut" },
// and optionally "pauseMs": the wait before it is sent.
#include "tests/support/LoopbackScenario.h"
#include "tests/support/LoopbackServer.h"

#include <QtCore/QFile>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

using velko::test::LoopbackScenario;
using velko::test::LoopbackServer;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: velko-loopback scenario.json [--port N]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const char *file = nullptr;
    std::optional<int> port;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || p < 0 || p > 65535)
                return usage();
            port = int(p);
        } else if (!file && argv[i][0] != '-') {
            file = argv[i];
        } else {
            return usage();
        }
    }
    if (!file)
        return usage();

    QFile in(QString::fromLocal8Bit(file));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "velko-loopback: cannot read %s: %s\n", file, qPrintable(in.errorString()));
        return 1;
    }
    LoopbackScenario scenario;
    try {
        scenario = LoopbackScenario::parse(in.readAll());
    } catch (const velko::test::ScenarioError &e) {
        std::fprintf(stderr, "velko-loopback: %s: %s\n", file, e.what());
        return 1;
    }

    // The server's threads inherit this mask, so the signals reach sigtimedwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        LoopbackServer server(quint16(port.value_or(scenario.port.value_or(0))));
        scenario.applyTo(server);
        std::printf("port %d\n", server.port());
        std::fflush(stdout);

        qsizetype printed = 0;
        const auto printNewRequests = [&] {
            const auto requests = server.requests();
            for (; printed < requests.size(); ++printed) {
                const auto &r = requests.at(printed);
                std::fprintf(stderr, "%s %s%s%s (%lld bytes)\n", r.method.constData(), r.path.constData(),
                             r.rawQuery.isEmpty() ? "" : "?", r.rawQuery.constData(), qlonglong(r.body.size()));
            }
        };
        const timespec tick{0, 200'000'000};
        while (sigtimedwait(&stopSignals, nullptr, &tick) < 0)
            printNewRequests();
        server.stop();
        // The requests of the last moments before the signal.
        printNewRequests();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velko-loopback: %s\n", e.what());
        return 1;
    }
    return 0;
}
