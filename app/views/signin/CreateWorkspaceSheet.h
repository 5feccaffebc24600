#pragma once

// The "New Company" sheet: a name (at most 100 UTF-16 units), and "Create",
// which asks the sign-in controller to create the company and open it. A
// creation retried with the same name carries the same idempotency key, so
// a reply lost on the way never makes a second company; another name makes
// a new key. A failure keeps the sheet open and says why; a success closes
// it and the controller moves on to the new company.
//
// Opened from a company window (with that window's company model) where the
// platform offers company templates, it also offers to build the company
// from a template: a picker of the templates, the chosen template's input
// form, and the platform's estimate of how the answers fit the plan, asked
// for once typing pauses. The name, the template and the answers together
// decide the idempotency key.
//
//   auto *sheet = new CreateWorkspaceSheet(model, session->company(), window);
//   sheet->open();

#include "app/company/CompanyFit.h"
#include "app/company/CompanyTemplate.h"
#include "app/company/TemplateInputAnswers.h"
#include "app/foundation/service/AppError.h"
#include "app/foundation/service/LoadState.h"

#include "sdk/core/JSONValue.h"
#include "sdk/core/async/TaskHandle.h"

#include <QtWidgets/QDialog>

#include <chrono>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace velko {

class AppModel;
class CompanyModel;
class InlineNote;
class SignInErrorLabel;
class TemplateField;

class CreateWorkspaceSheet : public QDialog
{
    Q_OBJECT

public:
    static constexpr qsizetype nameLimit = 100;

    // How long typing must pause before the plan fit is asked for.
    static constexpr std::chrono::milliseconds fitPause{600};

    // Without a company: no templates (the company picker's sheet).
    explicit CreateWorkspaceSheet(AppModel &model, QWidget *parent = nullptr);
    // With the presenting window's company: templates where it offers them.
    CreateWorkspaceSheet(AppModel &model, std::shared_ptr<CompanyModel> company, QWidget *parent = nullptr);
    ~CreateWorkspaceSheet() override;

    bool isWorking() const { return m_isWorking; }
    QLineEdit *nameField() const { return m_name; }
    QLabel *limitNote() const { return m_limit; }
    QPushButton *createButton() const { return m_create; }
    QPushButton *cancelButton() const { return m_cancel; }
    // Null while no failure shows.
    SignInErrorLabel *errorLabel() const { return m_errorLabel; }
    InlineNote *conflictNote() const { return m_conflict; }

    // The template part; null (or hidden) where templates are not offered.
    bool offersTemplates() const;
    QComboBox *templatePicker() const { return m_picker; }
    const QString &templateId() const { return m_templateId; }
    const LoadState<CompanyTemplate> &chosenTemplateState() const { return m_template; }
    const TemplateInputAnswers &answers() const { return m_answers; }
    const LoadState<CompanyFit> &fit() const { return m_fit; }
    // The note under the picker: "No template…", or why the template failed.
    QLabel *templateNote() const { return m_templateNote; }
    // Null unless the chosen template's form shows.
    QScrollArea *templateForm() const { return m_form; }
    const QList<TemplateField *> &templateFields() const { return m_fields; }
    // Null unless a fit shows: its verdict, its estimate (null without one),
    // its plan problems and the platform's suggestions.
    QLabel *fitHeadline() const { return m_fitHeadline; }
    QLabel *fitEstimate() const { return m_fitEstimate; }
    QStringList fitLines() const;
    // Null unless the platform refused the template's answers.
    InlineNote *refusalNote() const { return m_refusal; }
    QStringList refusalReasons() const;

    // Called by the creation task when it ends.
    void creationEnded(const std::optional<AppError> &error, bool carriedTemplate);
    // Called by the template read when it ends.
    void templateRead(const QString &templateId, const std::optional<CompanyTemplate> &read,
                      const std::optional<AppError> &error);
    // Called by the fit check: the fit, or none when the check failed.
    void fitChecked(const std::optional<CompanyFit> &fit);

    // Cancel and Escape: nothing while a creation is under way.
    void reject() override;

private:
    void build();
    void companyChanged();
    void followTemplatesOffer();
    void nameChanged();
    void create();
    void refresh();
    void refreshError();
    void refreshTemplateList();
    void chooseTemplate(const QString &id);
    void rebuildForm();
    void rebuildFit();
    void answersEdited();
    void restartFitCheck();
    QString trimmedName() const;
    void fitFormHeight();
    void orderFormTabs();
    std::optional<CompanyTemplate> chosenTemplate() const;
    std::optional<vrax::JSONObject> validInputs() const;

    AppModel &m_model;
    std::shared_ptr<CompanyModel> m_company;
    bool m_isWorking = false;
    std::optional<AppError> m_error;
    std::optional<std::pair<QString, QString>> m_attempt; // signature, idempotency key
    QString m_templateId;
    LoadState<CompanyTemplate> m_template;
    TemplateInputAnswers m_answers;
    bool m_showsChecks = false;
    LoadState<CompanyFit> m_fit;
    std::optional<TemplateInputAnswers::ServerReasons> m_refusedReasons;
    // The inputs the running fit check is for; a change restarts it.
    std::optional<std::optional<vrax::JSONObject>> m_fitInputs;
    vrax::TaskHandle<void> m_templatesLoad;
    vrax::TaskHandle<void> m_fitCheck;

    QLineEdit *m_name = nullptr;
    QLabel *m_limit = nullptr;
    QVBoxLayout *m_errorSlot = nullptr;
    SignInErrorLabel *m_errorLabel = nullptr;
    InlineNote *m_conflict = nullptr;
    QWidget *m_refusalBlock = nullptr;
    InlineNote *m_refusal = nullptr;
    QWidget *m_templateSection = nullptr;
    QComboBox *m_picker = nullptr;
    QLabel *m_templateNoteIcon = nullptr;
    QLabel *m_templateNote = nullptr;
    QProgressBar *m_templateSpinner = nullptr;
    QScrollArea *m_form = nullptr;
    QList<TemplateField *> m_fields;
    QVBoxLayout *m_fitSlot = nullptr;
    QWidget *m_fitSection = nullptr;
    QLabel *m_fitHeadline = nullptr;
    QLabel *m_fitEstimate = nullptr;
    QList<QLabel *> m_fitLines;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace velko
