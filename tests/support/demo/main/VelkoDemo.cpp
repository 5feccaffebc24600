// velko-demo: the demo platform on 127.0.0.1, for seeing the application work
// without a real platform (scripts/run starts it when no platform address is
// configured).
//
//     velko-demo [--port N] [--key KEY] [--log-requests]
//
// Its first line on standard output gives the address and the key to sign in
// with: "velko-demo http://127.0.0.1:N key vk_demo_…". It then serves until
// SIGINT or SIGTERM, keeping the conversations made meanwhile. With
// --log-requests it also prints "request METHOD PATH" for every request it
// answered (the path without its query), for a test that watches a client.
#include "tests/support/demo/DemoPlatform.h"

#include <QtCore/QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

using velko::test::DemoPlatform;

namespace {

int demoUsage()
{
    std::fprintf(stderr, "usage: velko-demo [--port N] [--key KEY] [--log-requests]\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    long port = 0;
    bool logsRequests = false;
    QString key = DemoPlatform::defaultKey();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            char *end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535)
                return demoUsage();
        } else if (std::strcmp(argv[i], "--log-requests") == 0) {
            logsRequests = true;
        } else if (std::strcmp(argv[i], "--key") == 0 && i + 1 < argc) {
            key = QString::fromLocal8Bit(argv[++i]);
            if (!key.startsWith(QLatin1String("vk_")) || key.contains(u' '))
                return demoUsage();
        } else {
            return demoUsage();
        }
    }
    // The JSON writer and the time formats want an application object.
    QCoreApplication app(argc, argv);

    // The server's threads inherit this mask, so the signals reach sigtimedwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        DemoPlatform demo(quint16(port), key);
        std::printf("velko-demo %s key %s\n", qPrintable(demo.url().toString()), qPrintable(demo.key()));
        std::fflush(stdout);
        const timespec tick{0, logsRequests ? 100'000'000 : 999'999'999};
        qsizetype logged = 0;
        while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) {
            if (!logsRequests)
                continue;
            const QList<velko::test::RecordedRequest> requests = demo.server().requests();
            for (qsizetype i = logged; i < requests.size(); ++i)
                std::printf("request %s %s\n", requests.at(i).method.constData(),
                            qPrintable(requests.at(i).decodedPath()));
            logged = std::max(logged, requests.size());
            std::fflush(stdout);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "velko-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
