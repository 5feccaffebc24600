// The look of an agent: identity bytes, avatar style, the plain head-agent
// look, and the colours and mark derived from the identity.
#include "app/agents/mascot/AgentFace.h"

#include "sdk/core/JSONReader.h"

#include <gtest/gtest.h>

using namespace velko;

namespace {

vrax::JSONObject faceObject(const char *text)
{
    return vrax::parseJSON(QByteArray(text)).asObject();
}

QString zeroId()
{
    return QStringLiteral("00000000-0000-0000-0000-000000000000");
}

void expectColour(const MascotRGBA &colour, int r, int g, int b, double a = 1)
{
    EXPECT_EQ(colour, (MascotRGBA{r, g, b, a})) << colour.r << "," << colour.g << "," << colour.b << " a " << colour.a;
}

} // namespace

TEST(AgentFace, IdentityFromUUIDOrFoldedBytes)
{
    EXPECT_EQ(agentUUID(QStringLiteral("123e4567-e89b-12d3-a456-426614174000")),
              (AgentIdentity{0x12, 0x3E, 0x45, 0x67, 0xE8, 0x9B, 0x12, 0xD3, 0xA4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40,
                             0x00}));
    EXPECT_EQ(agentUUID(QStringLiteral("ABCDEF00000000000000000000000001")),
              (AgentIdentity{0xAB, 0xCD, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(agentUUID(QStringLiteral("abc")), (AgentIdentity{0x61, 0x62, 0x63}));

    // 32 characters with one that is not hexadecimal: folded, not parsed.
    const QString notHex = QStringLiteral("g23e4567e89b12d3a456426614174000");
    AgentIdentity folded{};
    const QByteArray bytes = notHex.toUtf8();
    for (int i = 0; i < bytes.size(); ++i)
        folded[i % 16] ^= std::uint8_t(bytes[i]);
    EXPECT_EQ(agentUUID(notHex), folded);

    // The 17th byte folds into byte 0.
    const AgentIdentity seventeen = agentUUID(QStringLiteral("aaaaaaaaaaaaaaaab"));
    EXPECT_EQ(seventeen[0], std::uint8_t('a' ^ 'b'));
    EXPECT_EQ(seventeen[1], std::uint8_t('a'));
}

TEST(AgentFace, AvatarStyleReading)
{
    const struct
    {
        const char *ui;
        std::optional<AvatarStyle> style;
    } cases[] = {
        {R"({})", std::nullopt},
        {R"({"avatar": {}})", std::nullopt},
        {R"({"avatar": 3})", std::nullopt},
        {R"({"avatar": {"protocol": "sparkle"}})", std::nullopt},
        {R"({"avatar": {"hue": -10}})", AvatarStyle{std::nullopt, std::nullopt, 350}},
        {R"({"avatar": {"hue": 359.6}})", AvatarStyle{std::nullopt, std::nullopt, 0}},
        {R"({"avatar": {"hue": 360}})", AvatarStyle{std::nullopt, std::nullopt, 0}},
        {R"({"avatar": {"hue": "red", "variant": 2.9}})", AvatarStyle{std::nullopt, 2, std::nullopt}},
        {R"({"avatar": {"variant": -4}})", AvatarStyle{std::nullopt, 0, std::nullopt}},
        {R"({"avatar": {"variant": "two", "protocol": "beam"}})",
         AvatarStyle{AvatarProtocol::beam, std::nullopt, std::nullopt}},
        {R"({"avatar": {"protocol": "glyph", "variant": 3, "hue": 200}})", AvatarStyle{AvatarProtocol::glyph, 3, 200}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(avatarStyle(faceObject(c.ui)), c.style) << c.ui;
    EXPECT_EQ(avatarStyle(std::nullopt), std::nullopt);
}

TEST(AgentFace, PlainLookOfTheHeadAgent)
{
    const QString id = QStringLiteral("agent-1");
    const struct
    {
        AgentFace face;
        bool plain;
    } cases[] = {
        {AgentFace{id, std::nullopt, true}, true},
        {AgentFace{id, faceObject(R"({"avatar": {"variant": 3}})"), true}, true},
        {AgentFace{id, faceObject(R"({"drop_genome": "x"})"), true}, true},
        {AgentFace{id, faceObject(R"({"avatar": {"hue": 10}})"), true}, false},
        {AgentFace{id, faceObject(R"({"avatar": {"protocol": "grid"}})"), true}, false},
        {AgentFace{id, faceObject(R"({"drop_genome": {}})"), true}, false},
        {AgentFace{QString(), std::nullopt, true}, false},
        {AgentFace{id, std::nullopt, false}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.face.usesPlainLook(), c.plain);
        EXPECT_EQ(dropGenome(c.face).has_value(), !c.plain);
    }
    // The genome of a face comes from its ui metadata.
    const AgentFace withGenome{id, faceObject(R"({"drop_genome": {"archetype": "guardian"}})"), false};
    EXPECT_EQ(dropGenome(withGenome)->archetype, DropArchetype::guardian);
}

TEST(AgentFace, IdentityLookOfTheAllZeroIdentity)
{
    const AgentFace face{zeroId(), std::nullopt, false};
    const DropIdentityLook light = identityLook(face, false);
    expectColour(light.palette.ink, 121, 50, 133);
    expectColour(light.palette.paper, 247, 226, 251);
    expectColour(light.discTop, 247, 226, 251);
    expectColour(light.palette.inkSoft, 163, 82, 130);
    expectColour(light.palette.userInk, 163, 82, 130);
    expectColour(light.palette.accent, 88, 143, 49);
    expectColour(light.palette.accentSoft, 88, 143, 49);
    expectColour(light.discBot, 231, 194, 237);
    expectColour(light.palette.shadow, 121, 50, 133, 0.16);
    expectColour(light.palette.danger, 121, 50, 133);
    EXPECT_EQ(light.mark, (DropIdentityMark{2, false}));

    const DropIdentityLook dark = identityLook(face, true);
    expectColour(dark.palette.ink, 196, 117, 209);
    expectColour(dark.palette.paper, 51, 19, 57);
    expectColour(dark.discTop, 51, 19, 57);
    expectColour(dark.palette.inkSoft, 183, 112, 154);
    expectColour(dark.palette.accent, 160, 215, 122);
    expectColour(dark.discBot, 36, 11, 40);
    expectColour(dark.palette.shadow, 196, 117, 209, 0.16);
}

TEST(AgentFace, IdentityLookFollowsTheAvatarStyle)
{
    const AgentFace face{zeroId(), faceObject(R"({"avatar": {"protocol": "glyph", "variant": 3, "hue": 200}})"), false};
    const DropIdentityLook look = identityLook(face, false);
    expectColour(look.palette.ink, 50, 105, 133);
    expectColour(look.palette.paper, 226, 243, 251);
    expectColour(look.palette.accent, 143, 55, 49);
    EXPECT_EQ(look.mark, (DropIdentityMark{2, true}));

    const AgentFace beam{zeroId(), faceObject(R"({"avatar": {"protocol": "beam", "variant": 4}})"), false};
    EXPECT_EQ(identityLook(beam, false).mark, (DropIdentityMark{4, false}));
}
