#pragma once

// PersonalInstructions: the standing instructions the agents follow, as the
// platform holds them. PersonalInstructionsEditor: the person's edits of them
// (the account pane's text field and switch), the baseline they are judged
// against, and the save to make.
//
//   editor->setText(typed);
//   if (auto intent = editor->intent()) ... send intent->changes ...
//   editor->reconcile(saved, intent);   // keeps edits made since the intent
//
// Main thread only. Edits are counted per value (textRevision,
// enabledRevision) so that a reply never overwrites what the person changed
// after the save started.

#include "app/foundation/runtime/Model.h"

#include "sdk/schema/types/UpdateMyPreferencesRequest.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace vrax {
struct UserPreferences;
}

namespace velko {

struct PersonalInstructions
{
    QString text;
    bool isEnabled = true;
    qint64 maxCharacters = 0;
    std::optional<QDateTime> updatedAt;

    static PersonalInstructions fromPreferences(const vrax::UserPreferences &preferences);

    friend bool operator==(const PersonalInstructions &, const PersonalInstructions &) = default;
};

class PersonalInstructionsEditor : public Model
{
    Q_OBJECT

public:
    // One save: what was sent and the edits it covers.
    struct Intent
    {
        QString text;
        bool isEnabled = true;
        quint64 textRevision = 0;
        quint64 enabledRevision = 0;
        vrax::UpdateMyPreferencesRequest changes;
    };

    // Use makeModel<PersonalInstructionsEditor>().
    PersonalInstructionsEditor() = default;

    const std::optional<PersonalInstructions> &baseline() const { return m_baseline; }
    const QString &text() const { return m_text; }
    void setText(const QString &text);
    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled);
    quint64 textRevision() const { return m_textRevision; }
    quint64 enabledRevision() const { return m_enabledRevision; }

    bool hasChanges() const;
    bool isOverLimit() const;
    // The number of user-perceived characters of the text (the length counter).
    qsizetype characterCount() const;
    std::optional<Intent> intent() const;
    // Takes in instructions from the platform: the reply of the save
    // described by `intent`, or of a plain load.
    void reconcile(const PersonalInstructions &saved, const std::optional<Intent> &intent);
    void revert();

private:
    std::optional<PersonalInstructions> m_baseline;
    QString m_text;
    bool m_isEnabled = true;
    quint64 m_textRevision = 0;
    quint64 m_enabledRevision = 0;
    bool m_isReconciling = false;
};

} // namespace velko
