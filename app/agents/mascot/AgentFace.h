#pragma once

// What every view that shows an agent's mascot knows about the agent, and the
// look made from it: a stable 16-byte identity, the genome, the colour
// palette, the two colours of the background disc and the identity mark.
// Whatever the agent's "ui" metadata does not say is derived from its id, so
// every agent gets a look of its own that never changes between launches.
//
//   velko::AgentFace face{agentId, uiObject, isHeadAgent};
//   const velko::DropIdentityLook look = velko::identityLook(face, isDark);
//   const std::optional<velko::DropGenome> genome = velko::dropGenome(face);
//
// Pure functions on values; any thread.

#include "app/agents/mascot/DropGenome.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QString>

#include <array>
#include <optional>

namespace velko {

struct AgentFace
{
    QString agentId;
    std::optional<vrax::JSONObject> ui; // the agent's "ui" metadata object
    bool isHeadAgent = false;

    // The head agent without an identity of its own is drawn in the plain
    // neutral look, without a genome.
    bool usesPlainLook() const;

    friend bool operator==(const AgentFace &, const AgentFace &) = default;
};
size_t qHash(const AgentFace &face, size_t seed = 0) noexcept;

// The eight avatar styles; the position is the style's index.
enum class AvatarProtocol { pixel, orbit, glyph, waves, beam, constellation, circuit, grid };
std::optional<AvatarProtocol> avatarProtocolFromString(const QString &text);
QString avatarProtocolString(AvatarProtocol protocol);

// What the "avatar" object of the metadata says.
struct AvatarStyle
{
    std::optional<AvatarProtocol> protocol;
    std::optional<qint64> variant;
    std::optional<int> hue; // whole degrees, 0 to 359

    friend bool operator==(const AvatarStyle &, const AvatarStyle &) = default;
};

// A colour of the identity look: sRGB channels 0 to 255 and an opacity.
struct MascotRGBA
{
    int r = 0;
    int g = 0;
    int b = 0;
    double a = 1;

    friend bool operator==(const MascotRGBA &, const MascotRGBA &) = default;
};

// The ten colours of the drawing, over any colour type.
template <class C>
struct MascotPalette
{
    C ink;   // outline and features
    C paper; // the light fill
    C inkSoft;
    C accentSoft;
    C accent;
    C danger;
    C success;
    C warning;
    C userInk;
    C shadow;

    friend bool operator==(const MascotPalette &, const MascotPalette &) = default;
};

// The small mark beside the body that tells agents apart.
struct DropIdentityMark
{
    int mark = 0; // the index of an avatar style, 0 to 7
    bool mirror = false;

    friend bool operator==(const DropIdentityMark &, const DropIdentityMark &) = default;
};

struct DropIdentityLook
{
    MascotPalette<MascotRGBA> palette;
    MascotRGBA discTop;
    MascotRGBA discBot;
    DropIdentityMark mark;
};

// The 16 bytes written by a UUID (dashes ignored, either case), or the id's
// UTF-8 bytes folded into 16 by XOR.
AgentIdentity agentUUID(const QString &agentId);
// The "avatar" object of the ui metadata; none when it says nothing usable.
std::optional<AvatarStyle> avatarStyle(const std::optional<vrax::JSONObject> &ui);
// The genome drawn for a face; none exactly when the face uses the plain look.
std::optional<DropGenome> dropGenome(const AgentFace &face);
DropIdentityLook identityLook(const AgentFace &face, bool isDark);
AvatarProtocol fallbackAvatarProtocol(const AgentIdentity &identity);
// The five base colours c0 to c4 of an identity (hue in degrees, or drawn).
std::array<MascotRGBA, 5> baseColours(const AgentIdentity &identity, std::uint64_t stream, std::optional<int> hue);

} // namespace velko
