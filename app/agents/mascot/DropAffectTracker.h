#pragma once

// The mascot's mood in one conversation. The run's "run.affect" events carry
// a valence, an arousal and a reason; the conversation model hands each one to
// its tracker, which eases the mood toward it at the rate the agent's genome
// sets. Binding another genome starts again from that genome's baseline.
//
//   auto tracker = velko::makeModel<velko::DropAffectTracker>();
//   tracker->bind(genome);
//   tracker->ingest(event.data);   // false when the event held no usable signal
//   avatar->setAffect(tracker->affect());
//
// Main thread only; reading a signal and easing are pure functions.

#include "app/agents/mascot/DropGenome.h"
#include "app/foundation/runtime/Model.h"
#include "app/foundation/runtime/Observed.h"

#include <QtCore/QByteArray>

namespace velko {

// How pleasant (-1 to 1) and how excited (0 to 1) the mascot's mood is.
struct Affect
{
    double valence = 0;
    double arousal = 0;

    // The next mood on the way toward a target; the genome's reactivity sets
    // the rate (0.15 to 0.5; 0.325 without a genome).
    static Affect easing(const Affect &current, double targetValence, double targetArousal,
                         const std::optional<DropGenome> &genome);

    friend bool operator==(const Affect &, const Affect &) = default;
};

// One signal read from an event's data.
struct AffectSample
{
    double valence = 0; // within [-1, 1]
    double arousal = 0; // within [0, 1]
    std::optional<QString> reason;

    // From the top level of the event's JSON, else from its "payload" object;
    // none when neither holds a finite valence or arousal.
    static std::optional<AffectSample> fromJSON(const QByteArray &data);
};

class DropAffectTracker : public Model
{
    Q_OBJECT

public:
    DropAffectTracker();

    const Affect &affect() const { return m_affect; }
    const std::optional<QString> &lastReason() const { return m_lastReason; }
    int sampleCount() const { return m_sampleCount; }
    const std::optional<DropGenome> &genome() const { return m_genome; }

    // Applies an event's data; false (and nothing changed) when it held no
    // usable signal.
    bool ingest(const QByteArray &data);
    // Takes the genome and resets, unless it is the current one.
    void bind(const std::optional<DropGenome> &genome);
    // Back to the genome's baseline mood; no reason, no samples.
    void reset();

signals:
    void affectChanged();
    void lastReasonChanged();
    void sampleCountChanged();
    void genomeChanged();

private:
    Observed<Affect> m_affect{this, &DropAffectTracker::affectChanged};
    Observed<std::optional<QString>> m_lastReason{this, &DropAffectTracker::lastReasonChanged};
    Observed<int> m_sampleCount{this, &DropAffectTracker::sampleCountChanged};
    Observed<std::optional<DropGenome>> m_genome{this, &DropAffectTracker::genomeChanged};
};

} // namespace velko
