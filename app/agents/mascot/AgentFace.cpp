#include "app/agents/mascot/AgentFace.h"

#include <QtCore/QHashFunctions>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

const char *const protocolStrings[8] = {"pixel", "orbit", "glyph", "waves", "beam", "constellation", "circuit", "grid"};

int channel(double x)
{
    return int(std::floor(x * 255 + 0.5));
}

MascotRGBA fromHSV(double h, double s, double v)
{
    const double scaled = 6 * h;
    const int i = ((int(std::floor(scaled)) % 6) + 6) % 6;
    const double f = scaled - std::floor(scaled);
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    double r = 0, g = 0, b = 0;
    switch (i) {
    case 0:
        r = v, g = t, b = p;
        break;
    case 1:
        r = q, g = v, b = p;
        break;
    case 2:
        r = p, g = v, b = t;
        break;
    case 3:
        r = p, g = q, b = v;
        break;
    case 4:
        r = t, g = p, b = v;
        break;
    default:
        r = v, g = p, b = q;
        break;
    }
    return MascotRGBA{channel(r), channel(g), channel(b), 1};
}

struct HSL
{
    double h, s, l;
};

HSL toHSL(const MascotRGBA &colour)
{
    const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
    const double max = std::max({r, g, b}), min = std::min({r, g, b});
    const double l = (max + min) / 2;
    if (max == min)
        return HSL{0, 0, l};
    const double d = max - min;
    const double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    double h;
    if (max == r)
        h = ((g - b) / d + (g < b ? 6 : 0)) / 6;
    else if (max == g)
        h = ((b - r) / d + 2) / 6;
    else
        h = ((r - g) / d + 4) / 6;
    return HSL{h, s, l};
}

int hslChannel(double p, double q, double t)
{
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    double x;
    if (t < 1.0 / 6)
        x = p + (q - p) * 6 * t;
    else if (t < 0.5)
        x = q;
    else if (t < 2.0 / 3)
        x = p + (q - p) * (2.0 / 3 - t) * 6;
    else
        x = p;
    if (x < 0)
        return 0;
    if (x > 1)
        return 255;
    return channel(x);
}

MascotRGBA fromHSL(const HSL &hsl, double opacity)
{
    if (hsl.s == 0) {
        const int grey = hsl.l < 0 ? 0 : hsl.l > 1 ? 255 : channel(hsl.l);
        return MascotRGBA{grey, grey, grey, opacity};
    }
    const double q = hsl.l < 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
    const double p = 2 * hsl.l - q;
    return MascotRGBA{hslChannel(p, q, hsl.h + 1.0 / 3), hslChannel(p, q, hsl.h), hslChannel(p, q, hsl.h - 1.0 / 3),
                      opacity};
}

// The colour moved in saturation and lightness; the hue stays.
MascotRGBA shifted(const MascotRGBA &colour, double saturation, double lightness)
{
    HSL hsl = toHSL(colour);
    hsl.s = saturation;
    hsl.l = lightness;
    return fromHSL(hsl, colour.a);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::optional<AvatarProtocol> avatarProtocolFromString(const QString &text)
{
    for (int i = 0; i < 8; ++i) {
        if (text == QLatin1String(protocolStrings[i]))
            return AvatarProtocol(i);
    }
    return std::nullopt;
}

QString avatarProtocolString(AvatarProtocol protocol)
{
    return QString::fromLatin1(protocolStrings[int(protocol)]);
}

size_t qHash(const AgentFace &face, size_t seed) noexcept
{
    // The members of ui hash alike in any order, as they compare.
    const size_t ui = face.ui ? vrax::qHash(*face.ui) : 0;
    return qHashMulti(seed, face.agentId, face.ui.has_value(), ui, face.isHeadAgent);
}

AgentIdentity agentUUID(const QString &agentId)
{
    AgentIdentity identity{};
    QString hex = agentId;
    hex.remove(u'-');
    if (hex.size() == 32 && std::all_of(hex.cbegin(), hex.cend(), isHexDigit)) {
        const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
        std::copy(bytes.cbegin(), bytes.cend(), identity.begin());
        return identity;
    }
    const QByteArray utf8 = agentId.toUtf8();
    for (qsizetype i = 0; i < utf8.size(); ++i)
        identity[size_t(i % 16)] ^= std::uint8_t(utf8[i]);
    return identity;
}

std::optional<AvatarStyle> avatarStyle(const std::optional<vrax::JSONObject> &ui)
{
    if (!ui)
        return std::nullopt;
    const vrax::JSONValue *avatar = ui->find(QStringLiteral("avatar"));
    if (!avatar || avatar->kind() != vrax::JSONValue::Kind::Object || avatar->asObject().isEmpty())
        return std::nullopt;
    const vrax::JSONObject &object = avatar->asObject();
    AvatarStyle style;
    const vrax::JSONValue *protocol = object.find(QStringLiteral("protocol"));
    if (protocol && protocol->kind() == vrax::JSONValue::Kind::String)
        style.protocol = avatarProtocolFromString(protocol->asString());
    const auto finiteNumber = [&object](const char *key) -> std::optional<double> {
        const vrax::JSONValue *value = object.find(QString::fromLatin1(key));
        if (!value || value->kind() != vrax::JSONValue::Kind::Number || !std::isfinite(value->asDouble()))
            return std::nullopt;
        return value->asDouble();
    };
    if (const std::optional<double> variant = finiteNumber("variant")) {
        const double v = std::floor(*variant);
        style.variant = v > 0 && v < 9007199254740992.0 ? qint64(v) : 0;
    }
    if (const std::optional<double> hue = finiteNumber("hue")) {
        const double h = std::fmod(std::floor(*hue + 0.5), 360.0);
        style.hue = int(h < 0 ? h + 360 : h);
    }
    if (!style.hue && !style.protocol && !style.variant)
        return std::nullopt;
    return style;
}

bool AgentFace::usesPlainLook() const
{
    if (!isHeadAgent || agentId.isEmpty())
        return false;
    if (ui) {
        const vrax::JSONValue *genome = ui->find(QStringLiteral("drop_genome"));
        if (genome && genome->kind() == vrax::JSONValue::Kind::Object)
            return false;
    }
    const std::optional<AvatarStyle> style = avatarStyle(ui);
    return !style || (!style->protocol && !style->hue);
}

std::optional<DropGenome> dropGenome(const AgentFace &face)
{
    if (face.usesPlainLook())
        return std::nullopt;
    std::optional<vrax::JSONValue> metadata;
    if (face.ui)
        metadata = vrax::JSONValue(vrax::JSONObject{{QStringLiteral("ui"), vrax::JSONValue(*face.ui)}});
    return readDropGenomeFromMetadata(metadata, agentUUID(face.agentId)).genome;
}

AvatarProtocol fallbackAvatarProtocol(const AgentIdentity &identity)
{
    const std::uint32_t h = std::uint32_t(identityHash(identity, mascotStream::avatarStyle));
    return AvatarProtocol((h ^ (h >> 7)) & 7);
}

std::array<MascotRGBA, 5> baseColours(const AgentIdentity &identity, std::uint64_t stream, std::optional<int> hue)
{
    MascotDraws draws(identityHash(identity, stream));
    const double u1 = draws.next();
    double h = u1;
    if (hue) {
        const int degrees = ((*hue % 360) + 360) % 360;
        h = degrees / 360.0;
    }
    const auto fraction = [](double x) { return x - std::floor(x); };
    const double h2 = fraction(h + 0.06 + 0.06 * draws.next());
    const double h3 = fraction(h + 0.42 + 0.16 * draws.next());
    return {fromHSV(h, 0.62, 0.52), fromHSV(h2, 0.5, 0.64), fromHSV(h3, 0.66, 0.56), fromHSV(h, 0.1, 0.985),
            fromHSV(h, 0.18, 0.93)};
}

DropIdentityLook identityLook(const AgentFace &face, bool isDark)
{
    const std::optional<AvatarStyle> style = avatarStyle(face.ui);
    const AgentIdentity identity = agentUUID(face.agentId);
    std::array<MascotRGBA, 5> c = baseColours(identity, mascotStream::colours, style ? style->hue : std::nullopt);
    if (isDark) {
        const HSL ink = toHSL(c[0]), soft = toHSL(c[1]), accent = toHSL(c[2]), paper = toHSL(c[3]), disc = toHSL(c[4]);
        c[0] = shifted(c[0], std::min(ink.s + 0.05, 1.0), std::max(ink.l, 0.64));
        c[1] = shifted(c[1], soft.s, std::max(soft.l, 0.58));
        c[2] = shifted(c[2], std::min(accent.s + 0.05, 1.0), std::max(accent.l, 0.66));
        c[3] = shifted(c[3], std::min(paper.s + 0.16, 0.5), 0.15);
        c[4] = shifted(c[4], std::min(disc.s + 0.16, 0.55), 0.1);
    }
    DropIdentityLook look;
    MascotRGBA shadow = c[0];
    shadow.a = 0.16;
    look.palette = MascotPalette<MascotRGBA>{c[0], c[3], c[1], c[2], c[2], c[0], c[0], c[0], c[1], shadow};
    look.discTop = c[3];
    look.discBot = c[4];
    look.mark.mark = style && style->protocol ? int(*style->protocol) : int(fallbackAvatarProtocol(identity));
    look.mark.mirror = style && style->variant.value_or(0) % 2 != 0;
    return look;
}

} // namespace velko
