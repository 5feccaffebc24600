// The platform's open string values: the known values the generated types
// name, and the words the client does not know, kept as they came.

#include "sdk/core/RecordCodec.h"
#include "sdk/schema/A2a.h"
#include "sdk/schema/Admin.h"
#include "sdk/schema/Agents.h"
#include "sdk/schema/Billing.h"
#include "sdk/schema/Conversations.h"
#include "sdk/schema/Errors.h"
#include "sdk/schema/Files.h"
#include "sdk/schema/Identity.h"
#include "sdk/schema/Inbox.h"
#include "sdk/schema/Missions.h"
#include "sdk/schema/Projects.h"
#include "sdk/schema/Runs.h"
#include "sdk/schema/Search.h"
#include "sdk/schema/Teams.h"
#include "sdk/schema/Todos.h"
#include "sdk/schema/Workspaces.h"
#include "tests/support/Decoding.h"

#include <gtest/gtest.h>

using namespace vrax;

namespace {

using velkotest::decodes;
using velkotest::json;

} // namespace

TEST(OpenStringValues, KeepWhatTheClientDoesNotKnow)
{
    const auto priority =
        decodeValue<Notification>(
            json(R"({"id":"n","tenant_id":"t","type":"x","title":"T","message":"M","read":true,"created_at":"c",)"
                 R"("priority":"urgent"})"))
            .priority;
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->rawValue(), "urgent");
    EXPECT_FALSE(NotificationPriority::allValues().contains(*priority));

    const auto step = decodeValue<RunStep>(json(R"({"status":"queued"})"));
    EXPECT_FALSE(RunStepStatus::allValues().contains(*step.status));

    // A conversation search keeps only the hits of kind "session".
    const auto reply = decodeValue<SearchResponse>(
        json(R"({"results":[{"type":"dataset","id":"d","title":"T","href":"/d","icon":"i"},)"
             R"({"type":"session","id":"s","title":"S","href":"/s","icon":"i"}]})"));
    QStringList sessions;
    for (const SearchResult &hit : reply.results)
        if (hit.type == SearchResultType::session())
            sessions << hit.id;
    EXPECT_EQ(sessions, QStringList{"s"});
    EXPECT_EQ(SearchType::session().rawValue(), "session");

    // The same word in two vocabularies, and the dotted and snake_case values.
    EXPECT_EQ(PublicSessionViewStatus::active().rawValue(), SessionBranchStatus::active().rawValue());
    EXPECT_EQ(NotificationType::allValues().size(), 25);
    EXPECT_EQ(NotificationType::runAwaitingApproval().rawValue(), "run.awaiting_approval");
    EXPECT_EQ(NotificationType::domainCertRenewalDue().rawValue(), "domain.cert_renewal_due");
    EXPECT_EQ(NotificationTargetConfigVariant4kind::webPush().rawValue(), "web_push");
    EXPECT_EQ(AgentScorerConfigType::allValues(), QList<AgentScorerConfigType>{AgentScorerConfigType::webhook()});
}

TEST(OpenStringValues, NameTheirKnownValuesInOrder)
{
    EXPECT_EQ(SearchWorkspaceFilesRegex::allValues(),
              (QList<SearchWorkspaceFilesRegex>{SearchWorkspaceFilesRegex("true"), SearchWorkspaceFilesRegex("1")}));
    EXPECT_EQ(SearchWorkspaceFilesRegex::true_().rawValue(), "true");
    EXPECT_EQ(SearchWorkspaceFilesRegex::_1().rawValue(), "1");
    const SearchWorkspaceFilesRegex yes("yes");
    EXPECT_FALSE(SearchWorkspaceFilesRegex::allValues().contains(yes));
    EXPECT_EQ(yes.rawValue(), "yes");

    EXPECT_EQ(UpdateFeedbackReportStatusRequestStatus::allValues(),
              (QList<UpdateFeedbackReportStatusRequestStatus>{UpdateFeedbackReportStatusRequestStatus::resolved(),
                                                              UpdateFeedbackReportStatusRequestStatus::new_()}));
    EXPECT_EQ(UpdateFeedbackReportStatusRequestStatus::new_().rawValue(), "new");

    const auto tenant = decodeValue<Tenant>(
        QByteArray(R"({"tenant_id":"t","name":"n","slug":"s","status":"archived","billing_status":"past_due",)"
                   R"("created_at":"c","updated_at":"u"})"));
    EXPECT_EQ(tenant.status.rawValue(), "archived");
    EXPECT_FALSE(TenantStatus::allValues().contains(tenant.status));
    EXPECT_EQ(tenant.billingStatus, TenantBillingStatus::pastDue());
    EXPECT_EQ(TenantBillingStatus::allValues().last().rawValue(), "cancelled");
    EXPECT_EQ(TenantCustomDomainVerificationMethod::allValues(),
              QList<TenantCustomDomainVerificationMethod>{TenantCustomDomainVerificationMethod::cname()});
}

TEST(OpenStringValues, KeepThePlatformsSpellingOfTheirKnownValues)
{
    // Camel case, slashes, hyphens and the single "l" of "canceled" stay as the platform writes them.
    EXPECT_EQ(A2AAgentCardAuthenticationType::apiKey().rawValue(), "apiKey");
    EXPECT_EQ(A2ajsonRpcRequestMethod::tasksPushNotificationSet().rawValue(), "tasks/pushNotification/set");
    EXPECT_EQ(A2ATaskStatus::inputRequired().rawValue(), "input-required");
    EXPECT_EQ(
        A2ATaskStatus::allValues(),
        (QList<A2ATaskStatus>{A2ATaskStatus::submitted(), A2ATaskStatus::working(), A2ATaskStatus::inputRequired(),
                              A2ATaskStatus::completed(), A2ATaskStatus::canceled(), A2ATaskStatus::failed()}));
    EXPECT_NE(A2ATaskStatus("Completed"), A2ATaskStatus::completed());
    // Versions are texts, not numbers.
    EXPECT_EQ(
        A2AAgentCardProtocolVersion::allValues(),
        (QList<A2AAgentCardProtocolVersion>{A2AAgentCardProtocolVersion("0.2"), A2AAgentCardProtocolVersion("0.3")}));
    EXPECT_EQ(encodeValueJSON(A2AAgentCardSchemaVersion::_10()), R"("1.0")");
    // Vocabularies shared by two families are one type.
    EXPECT_EQ(decodeValue<CreateA2ATaskRequestMessage>(QByteArray(R"({"role":"agent","parts":[]})")).role,
              DrawingJournalEntryAuthorKind::agent());
    EXPECT_EQ((AddSquadGraphEdgeRequest{"a", "b", TeamGraphEdgeType::peer(), std::nullopt}.type),
              (AddTeamGraphEdgeRequest{"a", "b", TeamGraphEdgeType::peer(), std::nullopt}.type));
}

TEST(OpenStringValues, CodesInCapitalsAndLowerCaseStayApart)
{
    // The platform's codes are matched by their exact text: the same words in
    // capitals and in lower case are two codes, and a code is not a title.
    EXPECT_EQ(ErrorCode::allValues().size(), 133);
    EXPECT_EQ(ErrorTitle::allValues().size(), 21);
    EXPECT_EQ(ErrorCode::quotaExceeded().rawValue(), "QUOTA_EXCEEDED");
    EXPECT_EQ(ErrorCode::quotaExceededLowerCase().rawValue(), "quota_exceeded");
    EXPECT_NE(ErrorCode::quotaExceeded(), ErrorCode::quotaExceededLowerCase());
    EXPECT_EQ(ErrorCode::conflict().rawValue(), "CONFLICT");
    EXPECT_EQ(ErrorTitle::conflict().rawValue(), "Conflict");
    EXPECT_EQ(ErrorCode::allValues().first().rawValue(), "AAR_NOT_AVAILABLE");

    // The session listing's query values, "false" and "true" named apart
    // from the words of the language, in their own orders.
    EXPECT_EQ(ListSessionsArchived::allValues(),
              (QList<ListSessionsArchived>{ListSessionsArchived::false_(), ListSessionsArchived::true_(),
                                           ListSessionsArchived::all()}));
    EXPECT_EQ(ListSessionsPinned::allValues(),
              (QList<ListSessionsPinned>{ListSessionsPinned::true_(), ListSessionsPinned::false_()}));
    EXPECT_EQ(ListSessionsArchived::true_().rawValue(), "true");
}
