#include "app/conversations/ApprovalDecisionOption.h"

#include "app/conversations/KeyedText.h"

namespace velko {

namespace {

constexpr char approvalTextContext[] = "ApprovalDecisionOption";

struct OptionText
{
    const char *wire;
    SourceText title;
};

const OptionText options[] = {
    {"allow_once",
     QT_TRANSLATE_NOOP3("ApprovalDecisionOption", "Allow Once", "Approval option: allow this tool call this one time")},
    {"allow_always", QT_TRANSLATE_NOOP3("ApprovalDecisionOption", "Always Allow on This Machine…",
                                        "Approval option: remember on the connected machine to allow this tool")},
    {"reject_once", QT_TRANSLATE_NOOP3("ApprovalDecisionOption", "Decline Once…",
                                       "Approval option: decline this tool call this one time")},
    {"reject_always", QT_TRANSLATE_NOOP3("ApprovalDecisionOption", "Always Decline on This Machine…",
                                         "Approval option: remember on the connected machine to decline this tool")},
};

} // namespace

std::optional<ApprovalDecisionOption> ApprovalDecisionOption::fromWire(const QString &wire)
{
    for (int i = 0; i < 4; ++i) {
        if (wire == QLatin1String(options[i].wire))
            return ApprovalDecisionOption(Value(i));
    }
    return std::nullopt;
}

QList<ApprovalDecisionOption> ApprovalDecisionOption::all()
{
    return {allowOnce, allowAlways, rejectOnce, rejectAlways};
}

QString ApprovalDecisionOption::wireValue() const
{
    return QString::fromLatin1(options[m_value].wire);
}

QString ApprovalDecisionOption::title() const
{
    return options[m_value].title.text(approvalTextContext);
}

} // namespace velko
