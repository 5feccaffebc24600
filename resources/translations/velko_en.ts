<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!--
The English singular and plural of every text that is chosen by a count.
Without them Qt shows the source text for every count ("1 actions").
A message is found by its context, source and comment exactly as the code
passes them. scripts/check-sources refuses a count text of app/ or sdk/
that has no message here.
-->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>velko::ScheduleDescription</name>
    <message numerus="yes">
        <source>Every %n minutes</source>
        <comment>Agent schedule: minutes between runs</comment>
        <translation>
            <numerusform>Every minute</numerusform>
            <numerusform>Every %n minutes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Every %n hours</source>
        <comment>Agent schedule: hours between runs</comment>
        <translation>
            <numerusform>Every hour</numerusform>
            <numerusform>Every %n hours</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::WorkspacePickerView</name>
    <message numerus="yes">
        <source>Signed in as %1 · %n companies available</source>
        <comment>Picker subtitle</comment>
        <translation>
            <numerusform>Signed in as %1 · %n company available</numerusform>
            <numerusform>Signed in as %1 · %n companies available</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n companies available</source>
        <comment>Picker subtitle without email</comment>
        <translation>
            <numerusform>%n company available</numerusform>
            <numerusform>%n companies available</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n members</source>
        <comment>Member count</comment>
        <translation>
            <numerusform>%n member</numerusform>
            <numerusform>%n members</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::DecisionAnnouncement</name>
    <message numerus="yes">
        <source>%1 wants to run %n actions before it continues.</source>
        <comment>Decision summary: the agent and how many actions it asks to run</comment>
        <translation>
            <numerusform>%1 wants to run %n action before it continues.</numerusform>
            <numerusform>%1 wants to run %n actions before it continues.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::MarkdownTableView</name>
    <message numerus="yes">
        <source>Table, %n rows</source>
        <extracomment>Screen-reader label of a table in a message</extracomment>
        <translation>
            <numerusform>Table, %n row</numerusform>
            <numerusform>Table, %n rows</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>CompanyNextStep</name>
    <message numerus="yes">
        <source>ia.next.waiting</source>
        <comment>Next step: how many things wait for the person</comment>
        <translation>
            <numerusform>%Ln waiting for you</numerusform>
            <numerusform>%Ln waiting for you</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ia.next.waiting.proposals</source>
        <comment>Next step: what waits for the person</comment>
        <translation>
            <numerusform>%Ln proposed change is waiting for your decision</numerusform>
            <numerusform>%Ln proposed changes are waiting for your decision</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ia.next.waiting.approvals</source>
        <comment>Next step: what waits for the person</comment>
        <translation>
            <numerusform>%Ln request is waiting for your permission</numerusform>
            <numerusform>%Ln requests are waiting for your permission</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ia.next.waiting.inputs</source>
        <comment>Next step: what waits for the person</comment>
        <translation>
            <numerusform>%Ln question is waiting for your answer</numerusform>
            <numerusform>%Ln questions are waiting for your answer</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>ia.next.waiting.reviews</source>
        <comment>Next step: what waits for the person</comment>
        <translation>
            <numerusform>%Ln result is waiting for your review</numerusform>
            <numerusform>%Ln results are waiting for your review</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::CompanyKnowledge</name>
    <message numerus="yes">
        <source>%1 documents</source>
        <comment>company.knowledge.documents</comment>
        <translation>
            <numerusform>%1 document</numerusform>
            <numerusform>%1 documents</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Used by %1 agents</source>
        <comment>company.knowledge.used_count</comment>
        <translation>
            <numerusform>Used by %1 agent</numerusform>
            <numerusform>Used by %1 agents</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Used by %1 and %2 more</source>
        <comment>company.knowledge.used_names_more</comment>
        <translation>
            <numerusform>Used by %1 and %2 more</numerusform>
            <numerusform>Used by %1 and %2 more</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::TemplateInputAnswers</name>
    <message numerus="yes">
        <source>At least %Ln characters</source>
        <comment>template.check.min_length</comment>
        <translation>
            <numerusform>At least %Ln character</numerusform>
            <numerusform>At least %Ln characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>At most %Ln characters</source>
        <comment>template.check.max_length</comment>
        <translation>
            <numerusform>At most %Ln character</numerusform>
            <numerusform>At most %Ln characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Add at least %Ln</source>
        <comment>template.check.min_items</comment>
        <translation>
            <numerusform>Add at least %Ln</numerusform>
            <numerusform>Add at least %Ln</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>At most %Ln</source>
        <comment>template.check.max_items</comment>
        <translation>
            <numerusform>At most %Ln</numerusform>
            <numerusform>At most %Ln</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::BlueprintPlanText</name>
    <message numerus="yes">
        <source>%1 · no cap</source>
        <comment>blueprint.no_cap</comment>
        <translation>
            <numerusform>%1 · no cap</numerusform>
            <numerusform>%1 · no cap</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · not in the plan</source>
        <comment>blueprint.not_in_plan</comment>
        <translation>
            <numerusform>%1 · not in the plan</numerusform>
            <numerusform>%1 · not in the plan</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 over the plan</source>
        <comment>blueprint.over_plan</comment>
        <translation>
            <numerusform>%1 over the plan</numerusform>
            <numerusform>%1 over the plan</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Used in %1: %2 runs</source>
        <comment>blueprint.usage</comment>
        <translation>
            <numerusform>Used in %1: %2 run</numerusform>
            <numerusform>Used in %1: %2 runs</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::ConversationSearch</name>
    <message numerus="yes">
        <source>%n more matches couldn't be loaded.</source>
        <comment>Sidebar search footer when some found conversations couldn't be read; the argument is how many</comment>
        <translation>
            <numerusform>%n more match couldn't be loaded.</numerusform>
            <numerusform>%n more matches couldn't be loaded.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>DecisionCard</name>
    <message numerus="yes">
        <source>%1 wants to run %n action(s) before it continues.</source>
        <translation>
            <numerusform>%1 wants to run 1 action before it continues.</numerusform>
            <numerusform>%1 wants to run %n actions before it continues.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ApprovalReviewSheet</name>
    <message numerus="yes">
        <source>%1 wants to run %n action(s) before it continues.</source>
        <translation>
            <numerusform>%1 wants to run 1 action before it continues.</numerusform>
            <numerusform>%1 wants to run %n actions before it continues.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TranscriptView</name>
    <message numerus="yes">
        <source>Used %n tool(s)</source>
        <translation>
            <numerusform>Used 1 tool</numerusform>
            <numerusform>Used %n tools</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>InlineTwoFactorCheck</name>
    <message numerus="yes">
        <source>%n recovery codes left</source>
        <comment>How many recovery codes are left after one was used</comment>
        <translation>
            <numerusform>%n recovery code left</numerusform>
            <numerusform>%n recovery codes left</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Sidebar</name>
    <message numerus="yes">
        <source>%n unread</source>
        <comment>Accessibility value of a folded sidebar section with news; pluralized</comment>
        <translation>
            <numerusform>%n unread</numerusform>
            <numerusform>%n unread</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n archived conversations</source>
        <comment>Accessibility label of the sidebar Archive count; pluralized</comment>
        <translation>
            <numerusform>%n archived conversation</numerusform>
            <numerusform>%n archived conversations</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Conversations?</source>
        <comment>Confirmation title before deleting several conversations; pluralized</comment>
        <translation>
            <numerusform>Delete %n Conversation?</numerusform>
            <numerusform>Delete %n Conversations?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Mark %n as Read</source>
        <comment>Context menu for several conversations; pluralized</comment>
        <translation>
            <numerusform>Mark %n as Read</numerusform>
            <numerusform>Mark %n as Read</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Archive %n Conversations</source>
        <comment>Context menu for several conversations; pluralized</comment>
        <translation>
            <numerusform>Archive %n Conversation</numerusform>
            <numerusform>Archive %n Conversations</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Unarchive %n Conversations</source>
        <comment>Context menu for several conversations; pluralized</comment>
        <translation>
            <numerusform>Unarchive %n Conversation</numerusform>
            <numerusform>Unarchive %n Conversations</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Conversations…</source>
        <comment>Context menu for several conversations; pluralized</comment>
        <translation>
            <numerusform>Delete %n Conversation…</numerusform>
            <numerusform>Delete %n Conversations…</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::ActivityInspector</name>
    <message numerus="yes">
        <source>%n runs cost less than %1</source>
        <comment>Inspector footer when the runs&apos; total is under one cent; pluralized</comment>
        <translation>
            <numerusform>%n run costs less than %1</numerusform>
            <numerusform>%n runs cost less than %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n runs cost about %1</source>
        <comment>Inspector footer: runs with a reported cost and their total; pluralized</comment>
        <translation>
            <numerusform>%n run costs about %1</numerusform>
            <numerusform>%n runs cost about %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::AgentsInspector</name>
    <message numerus="yes">
        <source>%n runs</source>
        <comment>Runs a conversation's agent started for a participant; pluralized</comment>
        <translation>
            <numerusform>%n run</numerusform>
            <numerusform>%n runs</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n messages received</source>
        <comment>Messages a participant received; pluralized</comment>
        <translation>
            <numerusform>%n message received</numerusform>
            <numerusform>%n messages received</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n tasks assigned</source>
        <comment>Tasks assigned to a participant; pluralized</comment>
        <translation>
            <numerusform>%n task assigned</numerusform>
            <numerusform>%n tasks assigned</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::MissionReviewPopover</name>
    <message numerus="yes">
        <source>%n retries</source>
        <comment>Objective retries in a mission review; pluralized</comment>
        <translation>
            <numerusform>%n retry</numerusform>
            <numerusform>%n retries</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n phases · %1</source>
        <comment>Mission review footer: the number of phases and their total time; pluralized</comment>
        <translation>
            <numerusform>%n phase · %1</numerusform>
            <numerusform>%n phases · %1</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>velko::RunDetailsPopover</name>
    <message numerus="yes">
        <source>%n tokens</source>
        <comment>Run step metric; pluralized</comment>
        <translation>
            <numerusform>%n token</numerusform>
            <numerusform>%n tokens</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n model calls</source>
        <comment>Run step metric; pluralized</comment>
        <translation>
            <numerusform>%n model call</numerusform>
            <numerusform>%n model calls</numerusform>
        </translation>
    </message>
</context>
</TS>
