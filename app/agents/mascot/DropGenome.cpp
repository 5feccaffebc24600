#include "app/agents/mascot/DropGenome.h"

#include "sdk/core/JSONWriter.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

const char *const actionStrings[mascotActionCount] = {"idle", "splash", "hop",       "wave",  "think",
                                                      "work", "scan",   "celebrate", "error", "sleep"};
const char *const archetypeStrings[dropArchetypeCount] = {"analyst",      "builder",      "researcher", "guardian",
                                                          "communicator", "orchestrator", "creative",   "operator"};

// The reader path of each trait: section and snake_case key.
struct TraitPath
{
    const char *section;
    const char *key;
    const char *legacyKey; // the older camelCase spelling, where there is one
};
const TraitPath traitPaths[dropTraitCount] = {
    {"silhouette", "height", nullptr},
    {"silhouette", "width", nullptr},
    {"silhouette", "tip", nullptr},
    {"silhouette", "weight", nullptr},
    {"motion", "tempo", nullptr},
    {"motion", "springiness", nullptr},
    {"motion", "amplitude", nullptr},
    {"motion", "jitter", nullptr},
    {"motion", "settle_bias", "settleBias"},
    {"affect", "expressiveness", nullptr},
    {"affect", "baseline_valence", "baselineValence"},
    {"affect", "reactivity", nullptr},
};

const DropTraitRange ranges[dropTraitCount] = {
    {0.85, 1.2}, {0.85, 1.15}, {0, 1}, {0, 1}, {0.6, 1.4},  {0, 1},
    {0.5, 1.3},  {0, 0.15},    {0, 1}, {0, 1}, {-0.3, 0.3}, {0, 1},
};

const double spreads[dropTraitCount] = {0.05, 0.05, 0.12, 0.1, 0.1, 0.1, 0.1, 0.02, 0.1, 0.1, 0.05, 0.1};

struct Centre
{
    double traits[dropTraitCount];
    MascotAction pose;
};
const Centre centres[dropArchetypeCount] = {
    {{1.08, 0.92, 0.55, 0.45, 0.8, 0.3, 0.65, 0.03, 0.55, 0.35, 0.05, 0.35}, MascotAction::scan},
    {{1.0, 1.02, 0.35, 0.55, 1.0, 0.72, 0.9, 0.05, 0.45, 0.55, 0.1, 0.5}, MascotAction::work},
    {{1.05, 0.95, 0.5, 0.42, 1.1, 0.5, 0.95, 0.11, 0.3, 0.6, 0.08, 0.65}, MascotAction::scan},
    {{0.94, 1.1, 0.2, 0.82, 0.75, 0.22, 0.6, 0.02, 0.7, 0.28, 0.0, 0.28}, MascotAction::idle},
    {{1.02, 1.0, 0.4, 0.48, 1.2, 0.62, 1.1, 0.06, 0.3, 0.85, 0.18, 0.7}, MascotAction::wave},
    {{1.1, 0.98, 0.45, 0.6, 0.9, 0.4, 0.75, 0.03, 0.85, 0.45, 0.06, 0.4}, MascotAction::think},
    {{1.06, 1.04, 0.62, 0.38, 1.15, 0.88, 1.22, 0.08, 0.22, 0.92, 0.22, 0.78}, MascotAction::celebrate},
    {{0.96, 0.98, 0.28, 0.62, 0.95, 0.3, 0.7, 0.01, 0.62, 0.25, 0.02, 0.35}, MascotAction::work},
};

// A number of an issue: the shortest decimal that reads back the same, always
// with a fraction or an exponent ("2.0", "0.85", "1e+20").
QString issueNumber(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf") && !text.contains(u"nan"))
        text += QStringLiteral(".0");
    return text;
}

// The text form of a value in an issue: "null" when missing or null, a string
// in double quotes, JSON text otherwise.
QString textForm(const std::optional<vrax::JSONValue> &value)
{
    if (!value || value->isNull())
        return QStringLiteral("null");
    if (value->kind() == vrax::JSONValue::Kind::String)
        return u'"' + value->asString() + u'"';
    if (value->kind() == vrax::JSONValue::Kind::Number) {
        const double d = value->asDouble();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    try {
        return QString::fromUtf8(vrax::writeJSON(*value));
    } catch (...) {
        return QStringLiteral("?");
    }
}

std::optional<vrax::JSONValue> genomeMember(const vrax::JSONObject &object, const QString &key)
{
    return object.value(key);
}

} // namespace

QString mascotActionString(MascotAction action)
{
    return QString::fromLatin1(actionStrings[int(action)]);
}

std::optional<MascotAction> mascotActionFromString(const QString &text)
{
    for (int i = 0; i < mascotActionCount; ++i) {
        if (text == QLatin1String(actionStrings[i]))
            return MascotAction(i);
    }
    return std::nullopt;
}

QString dropArchetypeString(DropArchetype archetype)
{
    return QString::fromLatin1(archetypeStrings[int(archetype)]);
}

std::optional<DropArchetype> dropArchetypeFromString(const QString &text)
{
    for (int i = 0; i < dropArchetypeCount; ++i) {
        if (text == QLatin1String(archetypeStrings[i]))
            return DropArchetype(i);
    }
    return std::nullopt;
}

DropTraitRange dropTraitRange(DropTrait trait)
{
    return ranges[int(trait)];
}

double DropGenome::trait(DropTrait t) const
{
    return const_cast<DropGenome *>(this)->trait(t);
}

double &DropGenome::trait(DropTrait t)
{
    switch (t) {
    case DropTrait::height:
        return silhouette.height;
    case DropTrait::width:
        return silhouette.width;
    case DropTrait::tip:
        return silhouette.tip;
    case DropTrait::weight:
        return silhouette.weight;
    case DropTrait::tempo:
        return motion.tempo;
    case DropTrait::springiness:
        return motion.springiness;
    case DropTrait::amplitude:
        return motion.amplitude;
    case DropTrait::jitter:
        return motion.jitter;
    case DropTrait::settleBias:
        return motion.settleBias;
    case DropTrait::expressiveness:
        return affect.expressiveness;
    case DropTrait::baselineValence:
        return affect.baselineValence;
    case DropTrait::reactivity:
        break;
    }
    return affect.reactivity;
}

DropGenome DropGenome::centre(DropArchetype archetype)
{
    const Centre &c = centres[int(archetype)];
    DropGenome genome;
    genome.archetype = archetype;
    for (int i = 0; i < dropTraitCount; ++i)
        genome.trait(DropTrait(i)) = c.traits[i];
    genome.signaturePose = c.pose;
    return genome;
}

std::uint64_t identityHash(const AgentIdentity &identity, std::uint64_t stream)
{
    std::uint64_t h = stream + 0x9E3779B97F4A7C15ULL;
    for (std::uint8_t byte : identity)
        h = (h ^ byte) * 0x100000001B3ULL;
    return h == 0 ? 0xDEADBEEFCAFEBABEULL : h;
}

double MascotDraws::next()
{
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return double(m_state & 0xFFFFFFFFULL) / 4294967295.0;
}

DropGenome DropGenome::seeded(std::uint64_t seed)
{
    MascotDraws draws(seed);
    const int index = std::min(int(std::floor(draws.next() * 8)), dropArchetypeCount - 1);
    DropGenome genome = centre(DropArchetype(index));
    for (int i = 0; i < dropTraitCount; ++i) {
        const DropTraitRange range = ranges[i];
        const double x = centres[index].traits[i] + (2 * draws.next() - 1) * spreads[i];
        genome.trait(DropTrait(i)) =
            x < range.upper ? std::floor(std::max(x, range.lower) * 1000 + 0.5) / 1000 : range.upper;
    }
    genome.v = 1;
    return genome;
}

DropGenome DropGenome::clamped() const
{
    DropGenome genome = *this;
    genome.v = 1;
    const Centre &c = centres[int(archetype)];
    for (int i = 0; i < dropTraitCount; ++i) {
        double &value = genome.trait(DropTrait(i));
        if (!std::isfinite(value))
            value = c.traits[i];
        value = std::clamp(value, ranges[i].lower, ranges[i].upper);
    }
    return genome;
}

DropGenomeReport readDropGenome(const std::optional<vrax::JSONValue> &value, const AgentIdentity &agent)
{
    const auto seeded = [&] { return DropGenome::seeded(identityHash(agent, mascotStream::genome)); };

    static const char *const genomeKeys[] = {"archetype", "silhouette",     "motion",
                                             "affect",    "signature_pose", "signaturePose"};
    bool readable = value && value->kind() == vrax::JSONValue::Kind::Object;
    if (readable) {
        readable = false;
        for (const char *key : genomeKeys)
            readable = readable || value->asObject().contains(QString::fromLatin1(key));
    }
    if (!readable)
        return DropGenomeReport{seeded(), {}, true};

    const vrax::JSONObject &object = value->asObject();
    QStringList issues;

    // The archetype and the defaults of every later step.
    DropGenome defaults;
    const std::optional<vrax::JSONValue> archetypeValue = genomeMember(object, QStringLiteral("archetype"));
    std::optional<DropArchetype> archetype;
    if (archetypeValue && archetypeValue->kind() == vrax::JSONValue::Kind::String)
        archetype = dropArchetypeFromString(archetypeValue->asString());
    if (archetype) {
        defaults = DropGenome::centre(*archetype);
    } else {
        issues << QStringLiteral("archetype: ") + textForm(archetypeValue) + QStringLiteral(" is not one of the eight");
        defaults = seeded();
    }

    // The three sections.
    QHash<QString, vrax::JSONObject> sections;
    for (const char *key : {"silhouette", "motion", "affect"}) {
        const QString name = QString::fromLatin1(key);
        const std::optional<vrax::JSONValue> section = genomeMember(object, name);
        if (section && section->kind() == vrax::JSONValue::Kind::Object) {
            sections.insert(name, section->asObject());
        } else {
            issues << name + QStringLiteral(": missing or not an object");
            sections.insert(name, vrax::JSONObject());
        }
    }

    // Members with an older camelCase spelling.
    const auto eitherKey = [&issues](const vrax::JSONObject &in, const QString &context, const QString &snake,
                                     const QString &camel) -> std::optional<vrax::JSONValue> {
        const bool hasSnake = in.contains(snake);
        const bool hasCamel = in.contains(camel);
        const QString quotedSnake = u'"' + snake + u'"';
        const QString quotedCamel = u'"' + camel + u'"';
        if (hasSnake && hasCamel) {
            issues << context + QStringLiteral(": both ") + quotedSnake + QStringLiteral(" and ") + quotedCamel
                          + QStringLiteral(" present — reading ") + quotedSnake;
            return in.value(snake);
        }
        if (hasCamel) {
            issues << context + QStringLiteral(": legacy camelCase key ") + quotedCamel + QStringLiteral(" — expected ")
                          + quotedSnake;
            return in.value(camel);
        }
        return in.value(snake);
    };
    const std::optional<vrax::JSONValue> settleBias =
        eitherKey(sections[QStringLiteral("motion")], QStringLiteral("motion"), QStringLiteral("settle_bias"),
                  QStringLiteral("settleBias"));
    const std::optional<vrax::JSONValue> baselineValence =
        eitherKey(sections[QStringLiteral("affect")], QStringLiteral("affect"), QStringLiteral("baseline_valence"),
                  QStringLiteral("baselineValence"));
    const std::optional<vrax::JSONValue> pose =
        eitherKey(object, QString(), QStringLiteral("signature_pose"), QStringLiteral("signaturePose"));

    DropGenome genome = defaults;
    for (int i = 0; i < dropTraitCount; ++i) {
        const TraitPath &path = traitPaths[i];
        const QString readerPath = QString::fromLatin1(path.section) + u'.' + QString::fromLatin1(path.key);
        std::optional<vrax::JSONValue> found;
        if (DropTrait(i) == DropTrait::settleBias)
            found = settleBias;
        else if (DropTrait(i) == DropTrait::baselineValence)
            found = baselineValence;
        else
            found = sections[QString::fromLatin1(path.section)].value(QString::fromLatin1(path.key));

        const DropTraitRange range = ranges[i];
        double traitValue = defaults.trait(DropTrait(i));
        if (!found) {
            issues << readerPath + QStringLiteral(": missing — using the archetype centre");
        } else if (found->kind() != vrax::JSONValue::Kind::Number || !std::isfinite(found->asDouble())) {
            issues << readerPath + QStringLiteral(": ") + textForm(found) + QStringLiteral(" is not a finite number");
        } else {
            traitValue = found->asDouble();
            if (traitValue < range.lower || traitValue > range.upper)
                issues << readerPath + QStringLiteral(": ") + issueNumber(traitValue) + QStringLiteral(" outside [")
                              + issueNumber(range.lower) + QStringLiteral(", ") + issueNumber(range.upper) + u']';
        }
        genome.trait(DropTrait(i)) =
            std::isfinite(traitValue) ? std::clamp(traitValue, range.lower, range.upper) : traitValue;
    }

    genome.signaturePose = defaults.signaturePose;
    if (pose) {
        std::optional<MascotAction> action;
        if (pose->kind() == vrax::JSONValue::Kind::String)
            action = mascotActionFromString(pose->asString());
        if (action)
            genome.signaturePose = *action;
        else
            issues << QStringLiteral("signature_pose: ") + textForm(pose) + QStringLiteral(" is not a MascotAction");
    }
    genome.archetype = defaults.archetype;
    return DropGenomeReport{genome.clamped(), issues, false};
}

DropGenomeReport readDropGenomeFromMetadata(const std::optional<vrax::JSONValue> &metadata, const AgentIdentity &agent)
{
    if (metadata && metadata->kind() == vrax::JSONValue::Kind::Object) {
        const vrax::JSONValue *ui = metadata->asObject().find(QStringLiteral("ui"));
        if (ui && ui->kind() == vrax::JSONValue::Kind::Object)
            return readDropGenome(ui->asObject().value(QStringLiteral("drop_genome")), agent);
    }
    return DropGenomeReport{DropGenome::seeded(identityHash(agent, mascotStream::genome)), {}, true};
}

} // namespace velko
