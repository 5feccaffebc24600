// The demo platform's company templates: the platform offers templates and
// plan fits, lists two templates ("Local Newsroom" and "Customer Support
// Desk") with inputs of every kind the form shows, reads each in full, and
// estimates how the answers fit the demo's team plan (a newsroom of more
// than 20 issues a month, or a desk open around the clock, does not). It
// makes no new companies: creating one is refused with the reason.

#include "tests/support/demo/DemoPlatform.h"

#include "sdk/core/JSONReader.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace velko::test {

namespace {

const QByteArray demoNewsroomTemplate =
    R"({"template_id":"demo-newsroom","name":"Local Newsroom","version":"1",)"
    R"("summary":"A small newsroom that reports on one town.","agents":4,)"
    R"("inputs_schema":{"required":["topic"],"properties":{)"
    R"("topic":{"type":"string","minLength":3,"maxLength":80,"description":"What the newsroom covers, in a few words"},)"
    R"("issues":{"type":"integer","minimum":1,"maximum":60,"default":8,"description":"Issues a month"},)"
    R"("tone":{"type":"string","enum":["plain","lively","formal"],"default":"plain"},)"
    R"("sources":{"type":"array","maxItems":5,"items":{"type":"string","format":"uri"},)"
    R"("description":"Pages the newsroom reads first"}}}})";

const QByteArray demoSupportDeskTemplate =
    R"({"template_id":"demo-support-desk","name":"Customer Support Desk","version":"1",)"
    R"("summary":"Answers customers by e-mail or chat.","agents":3,)"
    R"("inputs_schema":{"required":["product","hours"],"properties":{)"
    R"("product":{"type":"string","minLength":2,"description":"The product the desk answers for"},)"
    R"("hours":{"type":"string","enum":["office hours","around the clock"]},)"
    R"("languages":{"type":"array","minItems":1,"items":{"type":"string"}},)"
    R"("delivery":{"type":"object","required":["channel"],"description":"Where the desk hands over to a person",)"
    R"("properties":{"channel":{"type":"string","enum":["email","slack"]}}}}}})";

// Runs a month the answers ask for.
qint64 demoTemplateRuns(const QString &templateId, const vrax::JSONObject &inputs)
{
    if (templateId == QStringLiteral("demo-newsroom")) {
        const std::optional<vrax::JSONValue> issues = inputs.value(QStringLiteral("issues"));
        const qint64 perMonth = issues ? issues->intValue().value_or(8) : 8;
        return perMonth * 30;
    }
    const std::optional<vrax::JSONValue> hours = inputs.value(QStringLiteral("hours"));
    return hours && hours->stringValue() == QStringLiteral("around the clock") ? 2000 : 400;
}

ScriptedReply demoTemplateFit(const QString &templateId, const RecordedRequest &request)
{
    vrax::JSONObject inputs;
    try {
        const vrax::JSONValue body = vrax::parseJSON(request.body);
        if (const std::optional<vrax::JSONObject> object = body.objectValue())
            if (const std::optional<vrax::JSONValue> given = object->value(QStringLiteral("inputs")))
                inputs = given->objectValue().value_or(vrax::JSONObject());
    } catch (...) {
        return ScriptedReply::json(422, R"({"detail":"The body is not JSON"})");
    }
    const qint64 runs = demoTemplateRuns(templateId, inputs);
    const qint64 limit = 600;
    const QByteArray status = runs > limit ? "over" : runs > limit * 3 / 4 ? "tight" : "ok";
    const bool fits = runs <= limit;
    QByteArray body = R"({"plan":"team","fits":)" + QByteArray(fits ? "true" : "false")
                      + R"(,"window_days":30,"monthly_cost_usd":{"low":)" + QByteArray::number(runs * 0.05)
                      + R"(,"mid":)" + QByteArray::number(runs * 0.08) + R"(,"high":)" + QByteArray::number(runs * 0.12)
                      + R"(},"checks":[{"code":"AGENTS","needed":4,"limit":10,"status":"ok"},)"
                        R"({"code":"MONTHLY_RUNS","needed":)"
                      + QByteArray::number(runs) + R"(,"limit":)" + QByteArray::number(limit) + R"(,"status":")"
                      + status + R"("}],"suggestions":[)";
    if (!fits)
        body += R"({"code":"upgrade","message":"The Business plan allows 3,000 runs a month.","plan":"business"})";
    body += "]}";
    return ScriptedReply::json(200, body);
}

} // namespace

void addDemoTemplates(DemoPlatform &demo)
{
    LoopbackServer &server = demo.server();
    server.on("GET", "/api/v1/health",
              ScriptedReply::json(200, R"({"status":"ok","capabilities":["company_templates","company_fit"]})"));
    server.on("GET", "/api/v1/company-templates", demo.route([](const RecordedRequest &) {
        return ScriptedReply::json(200, R"({"items":[)" + demoNewsroomTemplate + ',' + demoSupportDeskTemplate
                                            + R"(],"total":2})");
    }));
    server.onMatch("GET", QRegularExpression(QStringLiteral("^/api/v1/company-templates/[^/]+$")),
                   demo.route([](const RecordedRequest &request) {
                       if (request.path == "/api/v1/company-templates/demo-newsroom")
                           return ScriptedReply::json(200, demoNewsroomTemplate);
                       if (request.path == "/api/v1/company-templates/demo-support-desk")
                           return ScriptedReply::json(200, demoSupportDeskTemplate);
                       return ScriptedReply::json(404, R"({"detail":"No such template"})");
                   }));
    server.onMatch("POST", QRegularExpression(QStringLiteral("^/api/v1/company-templates/[^/]+/fit$")),
                   demo.route([](const RecordedRequest &request) {
                       const QString id = QString::fromUtf8(request.path).section(u'/', 4, 4);
                       if (id != QStringLiteral("demo-newsroom") && id != QStringLiteral("demo-support-desk"))
                           return ScriptedReply::json(404, R"({"detail":"No such template"})");
                       return demoTemplateFit(id, request);
                   }));
    server.on("POST", "/api/v1/me/tenants/create", demo.route([](const RecordedRequest &) {
        return ScriptedReply::json(403, R"({"detail":"The demo platform does not create companies."})");
    }));
}

} // namespace velko::test
