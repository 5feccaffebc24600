// The demo platform's integrations: a catalog of four connectors (GitHub
// through a browser sign-in, Sentry and Linear by credentials, a status page
// that needs none) and one connection ("Sentry Production"). Connections are
// made, renamed, tried and removed; a browser sign-in cannot happen here, so
// the list read after a start shows the connection it would have made. A
// write repeated under the same idempotency key gets the first answer again,
// and every agent may use every connection unless it was assigned some.

#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace velko::test {

namespace {

const QByteArray demoIntegrationCatalog =
    R"({"connectors":[)"
    R"({"id":"github","name":"GitHub","description":"Issues, pull requests and code.","icon":"github",)"
    R"("auth_type":"oauth2","oauth_provider":"github","required_oauth_scopes":["repo","read:org"]},)"
    R"({"id":"sentry","name":"Sentry","description":"Errors and releases of your apps.","icon":"sentry",)"
    R"("auth_type":"api_key","config_schema":{)"
    R"("organization":{"type":"string","title":"Organization","description":"The slug in your Sentry address",)"
    R"("required":true},)"
    R"("auth_token":{"type":"string","title":"Auth Token","required":true},)"
    R"("self_hosted":{"type":"boolean","title":"Self-hosted"}}},)"
    R"({"id":"linear","name":"Linear","description":"Issues and projects.","icon":"linear",)"
    R"("auth_type":"api_key","config_schema":{"api_key":{"type":"string","title":"API Key","required":true},)"
    R"("team":{"type":"string","title":"Team"},"sync_days":{"type":"integer","title":"Days to Sync"}}},)"
    R"({"id":"statuspage","name":"Status Page","description":"Public status of the services you use.",)"
    R"("auth_type":"none"}]})";

struct DemoIntegration
{
    QString id;
    QString connectorId;
    QString name;
    QString createdAt;
};

struct DemoIntegrationState
{
    QList<DemoIntegration> connections;
    QHash<QByteArray, ScriptedReply> answered; // by idempotency key
    QSet<QString> pendingSignIns;              // connectors whose sign-in "finishes" at the next read
    QHash<QString, QSet<QString>> assigned;    // agent -> connections assigned to it
    int next = 2;
};

vrax::JSONValue demoIntegrationJSON(const DemoIntegration &connection, bool inheritsAccess)
{
    vrax::JSONObject object;
    object.insert(QStringLiteral("id"), vrax::JSONValue(connection.id));
    object.insert(QStringLiteral("connector_id"), vrax::JSONValue(connection.connectorId));
    object.insert(QStringLiteral("name"), vrax::JSONValue(connection.name));
    object.insert(QStringLiteral("status"), vrax::JSONValue(QStringLiteral("active")));
    object.insert(QStringLiteral("created_at"), vrax::JSONValue(connection.createdAt));
    object.insert(QStringLiteral("last_sync_at"), vrax::JSONValue(connection.createdAt));
    if (!inheritsAccess)
        object.insert(QStringLiteral("assigned_agent_ids"), vrax::JSONValue(vrax::JSONValue::Array()));
    return vrax::JSONValue(std::move(object));
}

ScriptedReply demoIntegrationList(const DemoIntegrationState &state)
{
    vrax::JSONValue::Array list;
    for (const DemoIntegration &connection : state.connections)
        list.append(demoIntegrationJSON(connection, true));
    vrax::JSONObject body;
    body.insert(QStringLiteral("integrations"), vrax::JSONValue(std::move(list)));
    return ScriptedReply::json(200, vrax::writeJSON(vrax::JSONValue(std::move(body))));
}

ScriptedReply demoIntegrationProblem(int status, const QString &detail)
{
    vrax::JSONObject body;
    body.insert(QStringLiteral("detail"), vrax::JSONValue(detail));
    body.insert(QStringLiteral("status"), vrax::JSONValue(status));
    return ScriptedReply::json(status, vrax::writeJSON(vrax::JSONValue(std::move(body))));
}

std::optional<vrax::JSONObject> demoIntegrationBody(const RecordedRequest &request)
{
    try {
        return vrax::parseJSON(request.body).objectValue();
    } catch (...) {
        return std::nullopt;
    }
}

QString demoIntegrationText(const vrax::JSONObject &body, const QString &key)
{
    const std::optional<vrax::JSONValue> value = body.value(key);
    return value ? value->stringValue().value_or(QString()) : QString();
}

// The segment of an integration path after "/api/v1/integrations/".
QString demoIntegrationId(const RecordedRequest &request)
{
    return QUrl::fromPercentEncoding(QByteArray(request.path).split('/').value(4));
}

// Answers a write once per idempotency key: a repeat gets the first answer.
ScriptedReply demoIntegrationWrite(DemoIntegrationState &state, const RecordedRequest &request,
                                   const std::function<ScriptedReply()> &write)
{
    const QByteArray key = request.header("idempotency-key").value_or(QByteArray());
    if (!key.isEmpty() && state.answered.contains(key))
        return state.answered.value(key);
    ScriptedReply reply = write();
    if (!key.isEmpty())
        state.answered.insert(key, reply);
    return reply;
}

} // namespace

void addDemoIntegrations(DemoPlatform &demo)
{
    LoopbackServer &server = demo.server();
    auto state = std::make_shared<DemoIntegrationState>();
    state->connections.append(DemoIntegration{QStringLiteral("int-1"), QStringLiteral("sentry"),
                                              QStringLiteral("Sentry Production"),
                                              QStringLiteral("2026-11-02T09:30:00Z")});

    server.on("GET", "/api/v1/integrations/catalog",
              demo.route([](const RecordedRequest &) { return ScriptedReply::json(200, demoIntegrationCatalog); }));
    server.on("GET", "/api/v1/integrations", demo.route([state](const RecordedRequest &) {
        // The person "signed in" in the browser meanwhile.
        for (const QString &connector : std::as_const(state->pendingSignIns))
            state->connections.append(DemoIntegration{QStringLiteral("int-%1").arg(state->next++), connector,
                                                      QStringLiteral("GitHub (demo)"),
                                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        state->pendingSignIns.clear();
        return demoIntegrationList(*state);
    }));
    server.on("POST", "/api/v1/integrations", demo.route([state](const RecordedRequest &request) {
        return demoIntegrationWrite(*state, request, [&]() {
            const auto body = demoIntegrationBody(request);
            const QString connector = body ? demoIntegrationText(*body, QStringLiteral("connector_id")) : QString();
            const QString name = body ? demoIntegrationText(*body, QStringLiteral("name")) : QString();
            if (connector.isEmpty() || name.trimmed().isEmpty())
                return demoIntegrationProblem(422, QStringLiteral("A connection needs a connector and a name"));
            const DemoIntegration made{QStringLiteral("int-%1").arg(state->next++), connector, name,
                                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
            state->connections.append(made);
            return ScriptedReply::json(201, vrax::writeJSON(demoIntegrationJSON(made, true)));
        });
    }));
    server.onMatch("PATCH", QRegularExpression(QStringLiteral("^/api/v1/integrations/[^/]+$")),
                   demo.route([state](const RecordedRequest &request) {
                       return demoIntegrationWrite(*state, request, [&]() {
                           const QString id = demoIntegrationId(request);
                           const auto body = demoIntegrationBody(request);
                           for (DemoIntegration &connection : state->connections) {
                               if (connection.id != id)
                                   continue;
                               const QString name =
                                   body ? demoIntegrationText(*body, QStringLiteral("name")) : QString();
                               if (!name.trimmed().isEmpty())
                                   connection.name = name;
                               return ScriptedReply::json(200, vrax::writeJSON(demoIntegrationJSON(connection, true)));
                           }
                           return demoIntegrationProblem(404, QStringLiteral("No such connection"));
                       });
                   }));
    server.onMatch("DELETE", QRegularExpression(QStringLiteral("^/api/v1/integrations/[^/]+$")),
                   demo.route([state](const RecordedRequest &request) {
                       const QString id = demoIntegrationId(request);
                       const qsizetype removed = state->connections.removeIf(
                           [&id](const DemoIntegration &connection) { return connection.id == id; });
                       return removed ? ScriptedReply::empty(204)
                                      : demoIntegrationProblem(404, QStringLiteral("No such connection"));
                   }));
    server.onMatch("POST", QRegularExpression(QStringLiteral("^/api/v1/integrations/[^/]+/test$")),
                   demo.route([state](const RecordedRequest &request) {
                       const QString id = demoIntegrationId(request);
                       for (const DemoIntegration &connection : std::as_const(state->connections))
                           if (connection.id == id)
                               return ScriptedReply::json(
                                   200, R"({"success":true,"message":"Connected to the demo service."})");
                       return demoIntegrationProblem(404, QStringLiteral("No such connection"));
                   }));
    server.onMatch("POST", QRegularExpression(QStringLiteral("^/api/v1/integrations/[^/]+/oauth/start$")),
                   demo.route([state](const RecordedRequest &request) {
                       return demoIntegrationWrite(*state, request, [&]() {
                           const auto body = demoIntegrationBody(request);
                           const QString connector =
                               body ? demoIntegrationText(*body, QStringLiteral("connector_id")) : QString();
                           if (connector.isEmpty())
                               return demoIntegrationProblem(422, QStringLiteral("connector_id is required"));
                           state->pendingSignIns.insert(connector);
                           return ScriptedReply::json(
                               200, R"({"auth_url":"https://example.com/demo-sign-in?state=demo","state":"demo"})");
                       });
                   }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/agents/[^/]+/integrations$")),
                   demo.route([state](const RecordedRequest &request) {
                       const QString agent = demoIntegrationId(request);
                       vrax::JSONValue::Array list;
                       const QSet<QString> assigned = state->assigned.value(agent);
                       for (const DemoIntegration &connection : std::as_const(state->connections)) {
                           if (!assigned.contains(connection.id))
                               continue;
                           vrax::JSONObject object = demoIntegrationJSON(connection, true).asObject();
                           object.insert(QStringLiteral("integration_id"), vrax::JSONValue(connection.id));
                           list.append(vrax::JSONValue(std::move(object)));
                       }
                       vrax::JSONObject body;
                       body.insert(QStringLiteral("integrations"), vrax::JSONValue(std::move(list)));
                       return ScriptedReply::json(200, vrax::writeJSON(vrax::JSONValue(std::move(body))));
                   }));
    server.onMatch("PUT", QRegularExpression(QStringLiteral("^/api/v1/agents/[^/]+/integrations$")),
                   demo.route([state](const RecordedRequest &request) {
                       const QString agent = demoIntegrationId(request);
                       const auto body = demoIntegrationBody(request);
                       const std::optional<vrax::JSONValue> ids =
                           body ? body->value(QStringLiteral("integration_ids")) : std::nullopt;
                       if (!ids || ids->kind() != vrax::JSONValue::Kind::Array)
                           return demoIntegrationProblem(422, QStringLiteral("integration_ids is required"));
                       QSet<QString> assigned;
                       for (const vrax::JSONValue &id : ids->asArray())
                           if (const auto text = id.stringValue())
                               assigned.insert(*text);
                       state->assigned.insert(agent, assigned);
                       return ScriptedReply::empty(204);
                   }));
}

} // namespace velko::test
