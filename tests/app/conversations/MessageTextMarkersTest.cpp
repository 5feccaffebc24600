#include "app/conversations/MessageTextMarkers.h"

#include <gtest/gtest.h>

namespace M = velko::MessageTextMarkers;

namespace {

const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

QString item(const QString &name)
{
    return QStringLiteral("- %1 (file_id: %2)").arg(name, id);
}

} // namespace

TEST(MessageTextMarkers, VoiceCallPrefix)
{
    const struct
    {
        QString text;
        QString stripped;
        bool voiceCall;
    } cases[] = {
        {M::voiceCallPrefix + "\nWhat time is it?", "What time is it?", true},
        {"\n\n  " + M::voiceCallPrefix + "  Hi  \n", "Hi", true},
        {M::voiceCallPrefix, "", true},
        {M::voiceCallPrefix.left(40) + QChar(0x2026), "", true},
        {M::voiceCallPrefix.left(40) + "...", "", true},
        {M::voiceCallPrefix.left(12), "", true},
        {M::voiceCallPrefix.left(11), M::voiceCallPrefix.left(11), false},
        {M::voiceCallPrefix.toLower() + " hi", M::voiceCallPrefix.toLower() + " hi", false},
        {"  plain text  ", "  plain text  ", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(M::strippingVoiceCallPrefix(c.text), c.stripped) << c.text.toStdString();
        EXPECT_EQ(M::isVoiceCall(c.text), c.voiceCall) << c.text.toStdString();
    }
    EXPECT_EQ(M::voiceCallPrefix.size(), 124);
    EXPECT_EQ(M::attachedFilesHeader.size(), 77);
    EXPECT_EQ(M::voiceMessageHeader.size(), 106);
}

TEST(MessageTextMarkers, AttachedFileBlocks)
{
    const QString custom = QStringLiteral("[Files]:");
    const struct
    {
        QString text;
        M::AttachedFiles split;
    } cases[] = {
        {"Hello\n" + M::attachedFilesHeader + "\n" + item("report.pdf"), {"Hello", {"report.pdf"}}},
        {"Hi\n" + M::voiceMessageHeader + "\n" + item("voice.m4a"), {"Hi", {"voice.m4a"}}},
        // Fixed headers need no identifier; a bare "- " names nothing.
        {"Hi\n\n" + M::attachedFilesHeader + "\n- notes.txt \n- \n\n" + item("a b.png"),
         {"Hi", {"notes.txt", "a b.png"}}},
        {M::attachedFilesHeader, {"", {}}},
        {"Hi\n" + M::attachedFilesHeader.left(30), {"Hi", {}}},
        // Headers of other wording need an identifier on every item.
        {"Hi\n" + custom + "\n" + item("x.txt"), {"Hi", {"x.txt"}}},
        {"Hi\n" + custom + "\n- x.txt", {"Hi\n" + custom + "\n- x.txt", {}}},
        {"Hi\n" + custom, {"Hi\n" + custom, {}}},
        {"Hi\n[Fi[les]:\n" + item("x.txt"), {"Hi\n[Fi[les]:\n" + item("x.txt"), {}}},
        // A capital marker passes the check, but the name keeps it.
        {"Hi\n" + custom + "\n- x.txt (FILE_ID: " + id + ")", {"Hi", {"x.txt (FILE_ID: " + id + ")"}}},
        // The identifier's 36th character must end there: an accent makes it no digit.
        {"Hi\n" + custom + "\n- x.txt (file_id: " + id + QChar(0x0301) + ")",
         {"Hi\n" + custom + "\n- x.txt (file_id: " + id + QChar(0x0301) + ")", {}}},
        {"Hi\n" + custom + "\n- x.txt (file_id: " + id + "0)", {"Hi", {"x.txt"}}},
        // Something after the block: no block.
        {"Hi\n" + M::attachedFilesHeader + "\n" + item("a") + "\nmore",
         {"Hi\n" + M::attachedFilesHeader + "\n" + item("a") + "\nmore", {}}},
        // "[" inside a line, or after a CR LF pair, starts no block.
        {"see [Files]:\n" + item("a"), {"see [Files]:\n" + item("a"), {}}},
        {"Hi\r\n" + M::attachedFilesHeader, {"Hi\r\n" + M::attachedFilesHeader, {}}},
        {"  no brackets  ", {"  no brackets  ", {}}},
        // An earlier "[" is tried when a later one is no block.
        {"Hi\n" + M::attachedFilesHeader + "\n- [draft].txt", {"Hi", {"[draft].txt"}}},
    };
    for (const auto &c : cases) {
        const M::AttachedFiles split = M::splitAttachedFiles(c.text);
        EXPECT_EQ(split.body, c.split.body) << c.text.toStdString();
        EXPECT_EQ(split.fileNames, c.split.fileNames) << c.text.toStdString();
    }
}
