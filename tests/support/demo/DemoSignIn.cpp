#include "tests/support/demo/DemoSignIn.h"

#include "tests/support/LoopbackServer.h"

namespace velko::test {

namespace {

struct DemoSignInCompany
{
    QByteArray id;
    QByteArray name;
    QByteArray slug;
    QByteArray headAgentId;
    QByteArray plan;
};

const DemoSignInCompany demoSignInCompanies[] = {
    {"demo-company", "Demo Company", "demo", "agent-ada", "team"},
    {"demo-studio", "Northwind Studio", "northwind", "agent-ada", "starter"},
};

const DemoSignInCompany &demoSignInCompany(const RecordedRequest &request)
{
    const QByteArray asked = request.header("x-active-tenant").value_or(QByteArray());
    for (const DemoSignInCompany &company : demoSignInCompanies)
        if (company.id == asked)
            return company;
    return demoSignInCompanies[0];
}

ScriptedReply demoSignInRefusal()
{
    return ScriptedReply::json(401, R"({"detail":"The key was not accepted"})");
}

} // namespace

QString demoEmailCode()
{
    return QStringLiteral("123456");
}

void registerDemoSignIn(LoopbackServer &server, const QString &key)
{
    const QByteArray bearer = QByteArray("Bearer ") + key.toUtf8();
    const auto authorized = [bearer](const RecordedRequest &request) {
        return request.header("authorization") == bearer;
    };

    server.on("POST", "/api/v1/auth/request-code", ScriptedReply::json(200, R"({"ok":true})"));
    server.on("POST", "/api/v1/auth/verify-code", [key](const RecordedRequest &request) {
        if (!request.body.contains(R"("code":")" + demoEmailCode().toUtf8() + '"'))
            return ScriptedReply::json(400, R"({"detail":"Invalid or expired code"})");
        return ScriptedReply::json(200, R"({"api_key":")" + key.toUtf8() + R"("})");
    });

    server.on("GET", "/api/v1/me", [authorized](const RecordedRequest &request) {
        if (!authorized(request))
            return demoSignInRefusal();
        const DemoSignInCompany &company = demoSignInCompany(request);
        return ScriptedReply::json(200, R"({"tenant":{"tenant_id":")" + company.id + R"(","name":")" + company.name
                                            + R"(","slug":")" + company.slug + R"(","plan":")" + company.plan
                                            + R"("},"role":"owner","scopes":["*"],"auth_method":"api_key",)"
                                              R"("memberships":[]})");
    });
    server.on("GET", "/api/v1/tenants/me", [authorized](const RecordedRequest &request) {
        if (!authorized(request))
            return demoSignInRefusal();
        const DemoSignInCompany &company = demoSignInCompany(request);
        return ScriptedReply::json(200,
                                   R"({"tenant_id":")" + company.id + R"(","name":")" + company.name + R"(","slug":")"
                                       + company.slug + R"(","status":"active","plan":")" + company.plan
                                       + R"(","created_at":"2026-01-05T09:00:00Z","updated_at":"2026-01-05T09:00:00Z",)"
                                         R"("head_agent_id":")"
                                       + company.headAgentId + R"("})");
    });
    server.on("GET", "/api/v1/me/tenants", [authorized](const RecordedRequest &request) {
        if (!authorized(request))
            return demoSignInRefusal();
        QByteArray memberships;
        int members = 1;
        for (const DemoSignInCompany &company : demoSignInCompanies) {
            if (!memberships.isEmpty())
                memberships += ',';
            memberships += R"({"tenant_id":")" + company.id + R"(","user_id":"demo-user","name":")" + company.name
                           + R"(","role":"owner","is_sole_owner":true,"member_count":)" + QByteArray::number(members)
                           + R"(,"accessible":true})";
            members += 3;
        }
        return ScriptedReply::json(200, R"({"user_id":"demo-user","email":"demo@velko.example","memberships":[)"
                                            + memberships + R"(],"pending_invites":[]})");
    });
}

} // namespace velko::test
