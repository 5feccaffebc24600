// What "@" and "/" offer and where a chosen name goes.
#include "app/views/composer/ComposerCompletion.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

TEST(ComposerCompletion, OffersTheNamesAMentionAtTheStartMayStillBecome)
{
    const QStringList names{QStringLiteral("Alice"), QStringLiteral("Alan"), QStringLiteral("Bob")};
    const struct
    {
        const char *text;
        QStringList offered;
    } cases[] = {
        {"@", names},
        {"@al", {QStringLiteral("Alice"), QStringLiteral("Alan")}},
        {"  @AL", {QStringLiteral("Alice"), QStringLiteral("Alan")}},
        {"@alice", {}}, // a whole name, in any case: nothing more to offer
        {"@x", {}},
        {"hi @al", {}},    // only at the start of the message
        {"@al\nx @a", {}}, // a line feed ends the mention
        {"@alicexx", {}},  // longer than the longest name plus one
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const auto range = composerMentionRange(text, text.size(), false, false, names);
        EXPECT_EQ(composerMentionCandidates(text, range, names), c.offered);
    }
    EXPECT_FALSE(composerMentionRange(QStringLiteral("@al"), 3, false, true, names));        // composing
    EXPECT_FALSE(composerMentionRange(QStringLiteral("@al"), 3, true, false, names));        // a selection
    EXPECT_TRUE(composerMentionRange(QStringLiteral("@"), 1, false, false, {}).has_value()); // no names: "@" alone
}

TEST(ComposerCompletion, MatchesCommandsByTitleOrWordIgnoringCaseAndAccents)
{
    QList<ComposerCommand> commands;
    for (ComposerCommandID id : allComposerCommandIDs())
        commands.append({id, id != ComposerCommandID::mcp});
    const auto ids = [&](const char *query) {
        QList<ComposerCommandID> found;
        for (const ComposerCommand &command : composerCommandCandidates(QString::fromUtf8(query), commands))
            found.append(command.id);
        return found;
    };
    EXPECT_EQ(ids("/").size(), allComposerCommandIDs().size() - 1); // disabled ones are never offered
    EXPECT_EQ(ids("/sch"), QList<ComposerCommandID>{ComposerCommandID::schedule});
    EXPECT_EQ(ids("/TASK"), QList<ComposerCommandID>{ComposerCommandID::schedule});
    EXPECT_EQ(ids("/rémem"), QList<ComposerCommandID>{ComposerCommandID::remember});
    EXPECT_EQ(ids("/choose files"), QList<ComposerCommandID>{ComposerCommandID::files});
    EXPECT_TRUE(ids("/mcp").isEmpty());
    EXPECT_TRUE(ids("/xyz").isEmpty());
}

TEST(ComposerCompletion, AChosenNameIsPlacedSoItCannotReadAsALongerOne)
{
    const struct
    {
        const char *text;
        qsizetype caret; // -1: the end
        const char *name;
        QStringList names;
        QStringList routing;
        const char *result; // nullptr: nothing placed
    } cases[] = {
        {"@sc", -1, "Scout", {"Scout", "Scout Lead"}, {}, "@Scout, "},
        {"@sc", -1, "Scout Lead", {"Scout", "Scout Lead"}, {}, "@Scout Lead "},
        {"@al", -1, "Alice", {"Alice", "Bob"}, {}, "@Alice "},
        // A longer name already taking "," and ":" leaves the em dash.
        {"@sc", -1, "Scout", {"Scout", "Scout,A", "Scout:B"}, {}, "@Scout— "},
        {"@sc", -1, "Scout", {"Scout", "Scout,A", "Scout:B", "Scout—C", "Scout\u00a0D"}, {}, nullptr},
        // The caret inside a typed full name: the whole name is replaced, its ", " kept.
        {"@Scout, hello", 3, "Scout", {"Scout", "Sam"}, {}, "@Scout, hello"},
        // A routing name is recognised as a longer name too.
        {"@sc", -1, "Scout", {"Scout"}, {"Scout Ops"}, "@Scout, "},
        {"@sc", -1, "Nobody", {"Scout"}, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text + std::string(" / ") + c.name);
        QString text = QString::fromUtf8(c.text);
        const qsizetype caret = c.caret < 0 ? text.size() : c.caret;
        QStringList names;
        for (const QString &n : c.names)
            names.append(n);
        const auto insertion =
            composerMentionInsertion(text, ComposerTextRange{0, caret}, QString::fromUtf8(c.name), names, c.routing);
        if (!c.result) {
            EXPECT_FALSE(insertion);
            continue;
        }
        ASSERT_TRUE(insertion);
        text.replace(insertion->range.start, insertion->range.length, insertion->replacement);
        EXPECT_EQ(text, QString::fromUtf8(c.result));
    }
}

} // namespace
