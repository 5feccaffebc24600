// The demo platform: a small stateful platform of ours on the loopback
// server, so the application can be seen working without a real platform.
// It signs in one demo key, serves one company with its Head Agent and a
// second agent, keeps the conversations made while it runs, and answers each
// message with a run that streams steps and text, asks for one approval and
// finishes once it is approved (or ends when it is declined).
//
//     DemoPlatform demo;                  // listens on a free port
//     demo.url();                         // "http://127.0.0.1:<port>"
//     demo.key();                         // the key that signs in
//
// Everything is answered on the server's threads; the state is guarded by
// one lock. Nothing is stored: the state ends with the object.
#pragma once

#include "tests/support/LoopbackServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace velko::test {

class DemoPlatform
{
public:
    // The key a newcomer signs in with unless another is given.
    static QString defaultKey();

    // Listens on `port` (0: any free one); fails with std::runtime_error.
    explicit DemoPlatform(quint16 port = 0, QString key = defaultKey());
    ~DemoPlatform();

    DemoPlatform(const DemoPlatform &) = delete;
    DemoPlatform &operator=(const DemoPlatform &) = delete;

    QUrl url() const;
    const QString &key() const;
    LoopbackServer &server();

    // How long a run waits between the pieces it streams (shorter in tests).
    void setStreamPace(std::chrono::milliseconds pace);

    // A route of a feature file: answers 401 to a request without the demo
    // key; otherwise calls `handler` under the demo's one lock (so a feature
    // keeps its own state in what the handler captures, guarded by it).
    LoopbackServer::Handler route(std::function<ScriptedReply(const RecordedRequest &)> handler);

    // A conversation the demo starts with, so that feature files can show
    // their screens populated: dated in the past, pinned, archived, in a
    // project, or with a run that waits for an approval.
    struct SeededConversation
    {
        QString id;
        QString agentId; // empty: the Head Agent
        QString title;
        QString message; // the person's first message; empty: none
        QDateTime updatedAt;
        bool pinned = false;
        bool archived = false;
        std::optional<QString> projectId;
        bool waitsForApproval = false;
        // For a conversation whose transcript a feature serves by a route of
        // its own: its messages (role and text, oldest first), which its list
        // entry counts and quotes (first person's message, last message).
        QList<QPair<QString, QString>> listedMessages;
    };
    void seedConversation(const SeededConversation &seed);

    struct State;

private:
    std::shared_ptr<State> d;
    LoopbackServer m_server;
    QString m_key;
};

// The routes of the feature files (tests/support/demo/Demo<Feature>.cpp),
// added at the end of the constructor. A feature file defines
// `void addDemo<Feature>(DemoPlatform &demo)`, declares it here and calls it
// from addDemoFeatures() in DemoPlatform.cpp: one line each.
void addDemoFeatures(DemoPlatform &demo);
void addDemoSidebar(DemoPlatform &demo);
void addDemoInspector(DemoPlatform &demo);
void addDemoTemplates(DemoPlatform &demo);
void addDemoIntegrations(DemoPlatform &demo);
void addDemoTranscript(DemoPlatform &demo);

} // namespace velko::test
