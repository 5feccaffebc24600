#include "app/company/CompanyProfileEdit.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QTimeZone>

namespace velko {
namespace {

qsizetype profileEditCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

struct ProfileEditField
{
    const char *key;
    QString CompanyProfileEdit::*draft;
    std::optional<QString> CompanyProfile::*original;
};

const ProfileEditField profileEditFields[] = {
    {"business_type", &CompanyProfileEdit::businessType, &CompanyProfile::businessType},
    {"objective", &CompanyProfileEdit::objective, &CompanyProfile::objective},
    {"description", &CompanyProfileEdit::description, &CompanyProfile::description},
    {"target_customer", &CompanyProfileEdit::targetCustomer, &CompanyProfile::targetCustomer},
    {"timezone", &CompanyProfileEdit::timezone, &CompanyProfile::timezone},
};

} // namespace

CompanyProfileEdit CompanyProfileEdit::of(const CompanyProfile &profile)
{
    CompanyProfileEdit edit;
    edit.original = profile;
    for (const ProfileEditField &field : profileEditFields)
        edit.*field.draft = (profile.*field.original).value_or(QString());
    return edit;
}

bool CompanyProfileEdit::isValid() const
{
    if (profileEditCharacters(businessType) > 200 || profileEditCharacters(objective) > 2000
        || profileEditCharacters(description) > 5000 || profileEditCharacters(targetCustomer) > 1000
        || profileEditCharacters(timezone) > 64)
        return false;
    return timezone.isEmpty() || QTimeZone::isTimeZoneIdAvailable(timezone.toUtf8());
}

vrax::JSONObject CompanyProfileEdit::changes() const
{
    vrax::JSONObject changed;
    for (const ProfileEditField &field : profileEditFields) {
        const QString trimmed = (this->*field.draft).trimmed();
        if (trimmed != (original.*field.original).value_or(QString()))
            changed.insert(QString::fromLatin1(field.key), trimmed);
    }
    return changed;
}

CompanyProfileEdit CompanyProfileEdit::rebased(const CompanyProfile &newer) const
{
    CompanyProfileEdit fresh = of(newer);
    const vrax::JSONObject changed = changes();
    for (const ProfileEditField &field : profileEditFields) {
        if (changed.contains(QString::fromLatin1(field.key)))
            fresh.*field.draft = this->*field.draft;
    }
    return fresh;
}

} // namespace velko
