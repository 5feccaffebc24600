#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

namespace velko {

// The four answers a person can give to a tool call that waits for approval.
class ApprovalDecisionOption
{
public:
    enum Value { allowOnce, allowAlways, rejectOnce, rejectAlways };

    constexpr ApprovalDecisionOption(Value value) : m_value(value) {}

    // Exact comparison with the wire values; any other text gives none.
    static std::optional<ApprovalDecisionOption> fromWire(const QString &wire);
    // The four options in their order.
    static QList<ApprovalDecisionOption> all();

    constexpr Value value() const { return m_value; }
    QString wireValue() const;
    // The localised title of the option's button or menu command.
    QString title() const;
    bool isAllow() const { return m_value == allowOnce || m_value == allowAlways; }

    friend constexpr bool operator==(ApprovalDecisionOption a, ApprovalDecisionOption b) = default;

private:
    Value m_value;
};

inline size_t qHash(ApprovalDecisionOption option, size_t seed = 0) noexcept
{
    return seed ^ size_t(option.value());
}

} // namespace velko
