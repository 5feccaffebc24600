#pragma once

#include "app/conversations/RunFailure.h"
#include "app/conversations/RunStatusValue.h"

#include <QtCore/QLocale>
#include <QtCore/QString>

#include <optional>
#include <variant>

namespace velko {

// How the last run of a conversation ended, when it ended without success,
// with the headline and detail line the transcript shows for it.
struct RunOutcome
{
    struct Failed
    {
        RunFailure failure;
        friend bool operator==(const Failed &, const Failed &) = default;
    };
    struct Stopped
    {
        friend bool operator==(const Stopped &, const Stopped &) = default;
    };
    struct TimedOut
    {
        friend bool operator==(const TimedOut &, const TimedOut &) = default;
    };
    struct BlockedBySafetyRule
    {
        friend bool operator==(const BlockedBySafetyRule &, const BlockedBySafetyRule &) = default;
    };
    struct Rejected
    {
        friend bool operator==(const Rejected &, const Rejected &) = default;
    };

    std::variant<Failed, Stopped, TimedOut, BlockedBySafetyRule, Rejected> value;

    RunOutcome(Failed f) : value(std::move(f)) {}
    RunOutcome(Stopped s) : value(s) {}
    RunOutcome(TimedOut t) : value(t) {}
    RunOutcome(BlockedBySafetyRule b) : value(b) {}
    RunOutcome(Rejected r) : value(r) {}

    // The outcome of a run that ended with `status`: failed (with the failure
    // it reported, or a generic one), a timeout whose failure is `tooLong` as
    // that failure, the other unsuccessful ends by their case; none for
    // completed and every status that is not an unsuccessful end.
    static std::optional<RunOutcome> forEnd(const RunStatusValue &status, const std::optional<RunFailure> &failure);

    template <class T>
    bool is() const
    {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T *getIf() const
    {
        return std::get_if<T>(&value);
    }

    // The localised headline; always present.
    QString title() const;
    // The localised headline for a platform failure code, or none.
    static std::optional<QString> codeTitle(const std::optional<QString> &code);
    // The numbers behind a failure, when the code has them and they are all there.
    std::optional<QString> detail(const QLocale &locale) const;

    friend bool operator==(const RunOutcome &, const RunOutcome &) = default;
};

} // namespace velko
