// Companies, quotas and usage as the platform sends them: JSON text shared by
// the record tests and the request body tests.
#pragma once

#define EFFECTIVE R"("effective":{"enabled":true,"planner_enabled":false,"judge_enabled":false,"auto_classify":true})"
#define QUOTA_LIMITS                                                                                                   \
    R"("max_agents":10,"max_teams":2,"max_workers_per_team":5,"max_concurrent_runs":4,)"                               \
    R"("max_concurrent_team_runs":1,"max_active_sessions":50,"max_monthly_tokens":5000000,)"                           \
    R"("max_monthly_tool_calls":20000,"max_monthly_runs":3000,"max_mcp_servers":3,"max_storage_bytes":1073741824,)"    \
    R"("max_memory_entries_per_agent":500,"max_memory_storage_bytes":10485760,"max_agent_versions":20,)"               \
    R"("max_knowledge_bases":5,"max_workspaces":3)"
#define QUOTAS "{" QUOTA_LIMITS "}"
#define TENANT R"({"tenant_id":"t1","name":"Acme","slug":"acme","status":"active",)"
#define QUOTA_REPLY                                                                                                     \
    R"({"plan":"team","allowed":true,"usage":{"input_tokens":1200,"output_tokens":800,"thinking_tokens":0,)"            \
    R"("total_tokens":2000,"runs_count":3,"tool_calls_count":5,"storage_bytes":1048576,"total_cost":0.42,)"             \
    R"("provider_cost":0.3,"non_run_cost":0,"period":"2026-02"},"daily":{"used":2000,"limit":100000,)"                  \
    R"("resets_at":"2026-02-11T00:00:00Z"},"resets_at":{"day":"2026-02-11T00:00:00Z","month":"2026-03-01T00:00:00Z"},)" \
    R"("limits":{"max_monthly_tokens":5000000,"max_monthly_runs":3000,"max_daily_tokens":100000,"max_agents":10,)"      \
    R"("max_teams":2,"max_knowledge_bases":5,"max_workspaces":3},"resource_usage":{)"                                   \
    R"("agents":{"count":4,"limit":10,"over_by":0},"workspaces":{"count":1,"limit":3,"over_by":0},)"                    \
    R"("knowledge_bases":{"count":0,"limit":5,"over_by":0},"teams":{"count":3,"limit":2,"over_by":1},)"                 \
    R"("any_over_tier":true})"
#define SUMMARY_HEAD                                                                                                   \
    R"({"plan":"team","period":"month","period_days":30,"input_tokens":1200,"output_tokens":800,)"                     \
    R"("thinking_tokens":0,"total_tokens":2000,"runs_count":3,"tool_calls_count":5,)"
#define SUMMARY_COSTS R"("storage_bytes":1048576,"total_cost":0.42,"provider_cost":0.3,"non_run_cost":0)"
#define TENANT_TIMES R"("created_at":"2026-01-02T03:04:05Z","updated_at":"2026-02-03T04:05:06Z"})"
// A company with every member set, written back as read.
#define TENANT_FULL                                                                                                    \
    TENANT                                                                                                             \
    R"("plan":"pro","plan_id":"plan_pro","quotas":)" QUOTAS R"(,"quota_overrides":{"max_agents":25},)"                 \
    R"("settings":{"locale":"en","flags":{"beta":true,"x":null}},"billing":{"stripe_customer_id":"cus_1",)"            \
    R"("stripe_subscription_id":"sub_1","cancel_at_period_end":false,"current_period_end_ms":1767225600000},)"         \
    R"("billing_status":"past_due","trial":{"active":false,"ends_at":"e","days_left":0,"recommended_plan":"team"},)"   \
    R"("trial_ends_at":"other","trial_recommended_plan":"pro","trial_resolved":true,"onboarding_completed":true,)"     \
    R"("is_super_admin":false,"is_platform_admin":false,"platform_admin_keys_here":false,"head_agent_id":"a1",)"       \
    R"("shared_workspace_id":"w1","public":true,"description":"We build","logo_url":"https://acme.com/l.png",)"        \
    R"("custom_domain":{"domain":"chat.acme.com","created_at":"c","updated_at":"u","status":"verified",)"              \
    R"("verification_method":"txt","verification_value":"v","last_checked_at":"l","verified_at":"w",)"                 \
    R"("dns":{"records":[{"type":"CNAME"}]},"cert":{}},"branding":{"primary_color":"#112233",)"                        \
    R"("favicon_url":"f","og_image_url":"o","dark_mode":true},"social_links":{"website":"https://acme.com",)"          \
    R"("custom":[{"label":"Blog","url":"https://acme.com/blog"}]},"marketplace_listing":{"anything":[1,"x"]},)"        \
    R"("public_agent_id":"a2","published_agent_ids":["a2","a3"],"public_settings":{"max_messages_per_session":20,)"    \
    R"("allow_tool_calls":false},"entitled_spec_packages":["legal"],"legal_hold":false,"suspension_reason":"r",)"      \
    R"("suspended_at":"s",)" TENANT_TIMES
