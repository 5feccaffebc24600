// The person's e-mail letters: their load and the save of one change.

#include "app/settings/AccountSettings.h"

#include "app/foundation/service/RequestHelper.h"
#include "app/settings/SettingsRequest.h"

#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONValue.h"
#include "sdk/core/VRAXError.h"

namespace velko {

namespace {

bool emailFlag(const vrax::JSONValue &json, const QString &key)
{
    const auto value = json[key];
    if (!value || !value->boolValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::KeyNotFound, {key},
                                  QStringLiteral("No Boolean value for key \"%1\"").arg(key));
    return *value->boolValue();
}

const QString emailPreferencesPath = QStringLiteral("/api/v1/me/email-preferences");

} // namespace

void decodeJSON(const vrax::JSONValue &json, EmailPreferences &out)
{
    if (!json.objectValue())
        throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, QStringLiteral("Expected an object"));
    const auto locale = json[QStringLiteral("locale")];
    if (!locale || locale->isNull())
        out.locale.reset();
    else if (const auto text = locale->stringValue())
        out.locale = *text;
    else
        throw vrax::DecodingError(vrax::DecodingError::Kind::TypeMismatch, {QStringLiteral("locale")},
                                  QStringLiteral("Expected text"));
    out.weeklyDigest = emailFlag(json, QStringLiteral("weekly_digest"));
    out.productTips = emailFlag(json, QStringLiteral("product_tips"));
}

EmailPreferences EmailPreferenceChange::appliedTo(EmailPreferences preferences) const
{
    switch (kind) {
    case Kind::locale:
        preferences.locale = locale;
        break;
    case Kind::weeklyDigest:
        preferences.weeklyDigest = flag;
        break;
    case Kind::productTips:
        preferences.productTips = flag;
        break;
    }
    return preferences;
}

std::optional<EmailPreferenceChange> AccountSettings::emailRetryChange() const
{
    if (!m_emailRetry)
        return std::nullopt;
    return m_emailRetry->change;
}

std::optional<EmailPreferences> AccountSettings::emailPreferences() const
{
    const std::optional<EmailPreferences> shown = m_email.carriedValue();
    if (!shown || !m_emailPending)
        return shown;
    return m_emailPending->appliedTo(*shown);
}

vrax::Task<void> AccountSettings::loadEmail()
{
    return runLoadEmail(std::static_pointer_cast<AccountSettings>(shared_from_this()));
}

vrax::Task<void> AccountSettings::runLoadEmail(std::shared_ptr<AccountSettings> self)
{
    if (!self->m_isPersonal || self->m_emailSave.isWorking())
        co_return;
    self->m_email = self->m_email.reloading();
    self->notifyChanged();
    vrax::RequestSpec spec;
    spec.path = emailPreferencesPath;
    auto sending = settingsRequest<EmailPreferences>(self->m_client, spec);
    const SettingsOutcome<EmailPreferences> outcome = co_await std::move(sending);
    const std::optional<EmailPreferences> &reply = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
    if (reply) {
        // A save that started meanwhile decides what the record is.
        if (self->m_emailSave.isWorking())
            co_return;
        self->m_email = LoadState<EmailPreferences>::loaded(*reply);
        self->notifyChanged();
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->m_email = self->m_email.failing(*failure);
    self->notifyChanged();
}

vrax::Task<void> AccountSettings::changeEmailPreference(EmailPreferenceChange change)
{
    return runChangeEmail(std::static_pointer_cast<AccountSettings>(shared_from_this()), std::move(change));
}

vrax::Task<void> AccountSettings::runChangeEmail(std::shared_ptr<AccountSettings> self, EmailPreferenceChange change)
{
    if (!self->m_isPersonal || self->m_emailSave.isWorking())
        co_return;
    const std::optional<EmailPreferences> base = self->m_email.carriedValue();
    if (!base || change.appliedTo(*base) == *base)
        co_return;
    // Trying a failed change again repeats its write; any other change is a new one.
    const QString key =
        self->m_emailRetry && self->m_emailRetry->change == change ? self->m_emailRetry->key : vrax::newUUIDString();
    {
        ChangeBatch batch(self.get());
        self->m_emailRetry = EmailRetry{change, key};
        self->setIfChanged(self->m_emailPending, change);
        self->setIfChanged(self->m_emailSave, ActionState::working());
    }
    vrax::JSONObject body;
    switch (change.kind) {
    case EmailPreferenceChange::Kind::locale:
        body.insert(QStringLiteral("locale"), vrax::JSONValue(change.locale));
        break;
    case EmailPreferenceChange::Kind::weeklyDigest:
        body.insert(QStringLiteral("weekly_digest"), vrax::JSONValue(change.flag));
        break;
    case EmailPreferenceChange::Kind::productTips:
        body.insert(QStringLiteral("product_tips"), vrax::JSONValue(change.flag));
        break;
    }
    vrax::RequestSpec spec;
    try {
        spec.body = self->m_client.encode(vrax::JSONValue(body));
    } catch (const vrax::VRAXError &error) {
        ChangeBatch batch(self.get());
        self->setIfChanged(self->m_emailPending, std::nullopt);
        self->setIfChanged(self->m_emailSave,
                           ActionState::failed(AppError(AppError::Kind::invalidInput, ErrorRecovery::none(),
                                                        error.underlyingDescription())));
        co_return;
    }
    spec.method = QStringLiteral("PUT");
    spec.path = emailPreferencesPath;
    spec.idempotent = true;
    spec.options.idempotencyKey = key;
    auto sending = settingsRequest<EmailPreferences>(self->m_client, spec);
    const SettingsOutcome<EmailPreferences> outcome = co_await std::move(sending);
    const std::optional<EmailPreferences> &reply = outcome.value;
    const std::optional<AppError> &failure = outcome.failure;
    ChangeBatch batch(self.get());
    self->setIfChanged(self->m_emailPending, std::nullopt);
    if (reply) {
        self->m_email = LoadState<EmailPreferences>::loaded(*reply);
        self->notifyChanged();
        self->m_emailRetry.reset();
        self->setIfChanged(self->m_emailSave, ActionState::done());
        co_return;
    }
    if (failure->kind == AppError::Kind::sessionEnded)
        self->reportSessionEnded();
    self->setIfChanged(self->m_emailSave, ActionState::failed(*failure));
}

void AccountSettings::resetEmailSave()
{
    if (m_emailSave.isWorking())
        return;
    m_emailRetry.reset();
    setIfChanged(m_emailSave, ActionState::idle());
}

} // namespace velko
