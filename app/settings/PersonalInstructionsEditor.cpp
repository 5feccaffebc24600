#include "app/settings/PersonalInstructionsEditor.h"

#include "app/foundation/text/DateText.h"

#include "sdk/schema/types/UserPreferences.h"

#include <QtCore/QTextBoundaryFinder>

namespace velko {

namespace {

qsizetype instructionCharacters(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace

PersonalInstructions PersonalInstructions::fromPreferences(const vrax::UserPreferences &preferences)
{
    return PersonalInstructions{preferences.customInstructions, preferences.enabled, preferences.maxChars,
                                parseISO8601Date(preferences.updatedAt)};
}

void PersonalInstructionsEditor::setText(const QString &text)
{
    if (m_text == text)
        return;
    ChangeBatch batch(this);
    m_text = text;
    if (!m_isReconciling)
        ++m_textRevision;
    notifyChanged();
}

void PersonalInstructionsEditor::setEnabled(bool enabled)
{
    if (m_isEnabled == enabled)
        return;
    ChangeBatch batch(this);
    m_isEnabled = enabled;
    if (!m_isReconciling)
        ++m_enabledRevision;
    notifyChanged();
}

bool PersonalInstructionsEditor::hasChanges() const
{
    if (!m_baseline)
        return false;
    if (m_text.trimmed() != m_baseline->text)
        return true;
    return m_isEnabled != m_baseline->isEnabled;
}

qsizetype PersonalInstructionsEditor::characterCount() const
{
    return instructionCharacters(m_text);
}

bool PersonalInstructionsEditor::isOverLimit() const
{
    return m_baseline && characterCount() > m_baseline->maxCharacters;
}

std::optional<PersonalInstructionsEditor::Intent> PersonalInstructionsEditor::intent() const
{
    if (!m_baseline || !hasChanges() || isOverLimit())
        return std::nullopt;
    Intent intent;
    intent.text = m_text;
    intent.isEnabled = m_isEnabled;
    intent.textRevision = m_textRevision;
    intent.enabledRevision = m_enabledRevision;
    if (m_text.trimmed() != m_baseline->text)
        intent.changes.customInstructions = m_text;
    if (m_isEnabled != m_baseline->isEnabled)
        intent.changes.enabled = m_isEnabled;
    return intent;
}

void PersonalInstructionsEditor::reconcile(const PersonalInstructions &saved, const std::optional<Intent> &intent)
{
    ChangeBatch batch(this);
    m_isReconciling = true;
    if (intent) {
        if (m_textRevision == intent->textRevision)
            setText(saved.text);
        if (m_enabledRevision == intent->enabledRevision)
            setEnabled(saved.isEnabled);
    } else {
        const bool keepText = m_baseline && m_text.trimmed() != m_baseline->text;
        const bool keepSwitch = m_baseline && m_isEnabled != m_baseline->isEnabled;
        if (!keepText)
            setText(saved.text);
        if (!keepSwitch)
            setEnabled(saved.isEnabled);
    }
    setIfChanged(m_baseline, saved);
    m_isReconciling = false;
}

void PersonalInstructionsEditor::revert()
{
    if (!m_baseline)
        return;
    const PersonalInstructions baseline = *m_baseline;
    ChangeBatch batch(this);
    setText(baseline.text);
    setEnabled(baseline.isEnabled);
}

} // namespace velko
