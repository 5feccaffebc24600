#include "app/company/CompanyStatus.h"

#include "app/conversations/KeyedText.h"

namespace velko {

CompanyStatus CompanyStatus::fromRaw(const std::optional<QString> &text)
{
    if (!text)
        return other(QString());
    if (*text == QLatin1String("draft"))
        return draft();
    if (*text == QLatin1String("active"))
        return active();
    if (*text == QLatin1String("paused"))
        return paused();
    return other(*text);
}

std::optional<QString> CompanyStatus::title() const
{
    static constexpr const char *context = "CompanyStatus";
    switch (m_kind) {
    case Kind::draft:
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyStatus", "company.status.draft", "Company status"), "Draft"}.text(
            context);
    case Kind::active:
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyStatus", "company.status.active",
                                            "Company status; the company is running, not an agent "
                                            "being active"),
                         "Active"}
            .text(context);
    case Kind::paused:
        return KeyedText{QT_TRANSLATE_NOOP3("CompanyStatus", "company.status.paused", "Company status"), "Paused"}.text(
            context);
    case Kind::other:
        break;
    }
    return std::nullopt;
}

} // namespace velko
