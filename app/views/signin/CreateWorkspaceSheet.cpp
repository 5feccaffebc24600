#include "app/views/signin/CreateWorkspaceSheet.h"

#include "app/auth/AuthController.h"
#include "app/auth/SignInRules.h"
#include "app/company/CompanyModel.h"
#include "app/platform/AccessibilityAnnouncer.h"
#include "app/shell/AppModel.h"
#include "app/views/company/TemplateField.h"
#include "app/views/components/InlineNote.h"
#include "app/views/components/SymbolIcon.h"
#include "app/views/signin/SignInErrorLabel.h"
#include "app/views/signin/SignInSupport.h"

#include "sdk/core/Formats.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Sleep.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace velko {

namespace {

vrax::Task<> createWorkspaceRequested(QPointer<CreateWorkspaceSheet> sheet, std::weak_ptr<AuthController> weak,
                                      QString name, std::optional<QString> templateId, vrax::JSONObject inputs,
                                      QString key)
{
    const auto auth = weak.lock();
    if (!auth)
        co_return;
    const bool carriedTemplate = templateId.has_value();
    std::optional<AppError> failure;
    try {
        co_await auth->createCompany(name, templateId, inputs, key);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (sheet)
        sheet->creationEnded(failure, carriedTemplate);
}

// Not tied to the sheet: a read that ends after the sheet closed goes nowhere.
vrax::Task<> createWorkspaceReadTemplate(QPointer<CreateWorkspaceSheet> sheet, std::weak_ptr<CompanyModel> weak,
                                         QString templateId)
{
    const auto company = weak.lock();
    if (!company)
        co_return;
    std::optional<CompanyTemplate> read;
    std::optional<AppError> failure;
    try {
        auto reading = company->readTemplate(templateId);
        read = co_await std::move(reading);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        failure = AppError::fromCurrentException();
    }
    if (sheet)
        sheet->templateRead(templateId, read, failure);
}

// The sheet's own task: cancelled by newer answers, so a cancelled check
// never changes what the sheet shows.
vrax::Task<> createWorkspaceCheckFit(QPointer<CreateWorkspaceSheet> sheet, std::weak_ptr<CompanyModel> weak,
                                     QString templateId, vrax::JSONObject inputs)
{
    co_await vrax::sleep(CreateWorkspaceSheet::fitPause);
    const auto company = weak.lock();
    if (!company)
        co_return;
    std::optional<CompanyFit> fit;
    try {
        auto checking = company->checkTemplateFit(templateId, inputs, false);
        fit = co_await std::move(checking);
    } catch (const vrax::CancellationError &) {
        throw;
    } catch (...) {
        // A failed check only takes the estimate away.
    }
    if (sheet)
        sheet->fitChecked(fit);
}

vrax::Task<> createWorkspaceLoadTemplates(std::shared_ptr<CompanyModel> company)
{
    co_await company->loadTemplates();
}

void createWorkspaceColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QLabel *createWorkspaceSymbol(const QString &name, const QColor &colour, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    const int side = QFontMetrics(ScaledFont::font(TextStyle::body, contentTextScale(parent))).height();
    icon->setPixmap(symbolIcon(name, colour, side).pixmap(side, side));
    icon->setFixedSize(side, side);
    return icon;
}

const QColor createWorkspaceOrange(0xF5, 0x8F, 0x00);
const QColor createWorkspaceRed(0xD7, 0x26, 0x2E);

} // namespace

CreateWorkspaceSheet::CreateWorkspaceSheet(AppModel &model, QWidget *parent) : QDialog(parent), m_model(model)
{
    build();
}

CreateWorkspaceSheet::CreateWorkspaceSheet(AppModel &model, std::shared_ptr<CompanyModel> company, QWidget *parent)
    : QDialog(parent), m_model(model), m_company(std::move(company))
{
    build();
    if (m_company)
        connect(m_company.get(), &Model::changed, this, &CreateWorkspaceSheet::companyChanged);
    followTemplatesOffer();
}

CreateWorkspaceSheet::~CreateWorkspaceSheet()
{
    // The model hears nothing more from a sheet half gone: the list's load
    // ends (and says so) only after this.
    if (m_company)
        disconnect(m_company.get(), nullptr, this, nullptr);
    m_fitCheck = vrax::TaskHandle<void>();
    m_templatesLoad = vrax::TaskHandle<void>();
}

void CreateWorkspaceSheet::build()
{
    setWindowModality(Qt::WindowModal);
    //: Sheet title.
    setWindowTitle(tr("New Company"));
    setFixedWidth(440);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The width is the sheet's own (440, or 540 with a template's form); the
    // height follows the content (fitSheetToContent after every change).
    QLabel *title = signInText(tr("New Company"), TextStyle::title2, this, QFont::DemiBold);
    title->setAccessibleDescription(QStringLiteral("heading"));
    column->addWidget(title);
    QLabel *help = signInText(
        //: New-company sheet help.
        tr("Give it a name. The Chief of Staff is created automatically."), TextStyle::body, this);
    help->setWordWrap(true);
    useSecondaryColour(help);
    column->addWidget(help);
    m_name = new QLineEdit(this);
    //: Field.
    m_name->setPlaceholderText(tr("Name"));
    m_name->setAccessibleName(tr("Name"));
    ScaledFont::apply(m_name, TextStyle::body);
    connect(m_name, &QLineEdit::textChanged, this, &CreateWorkspaceSheet::nameChanged);
    column->addWidget(m_name);
    m_limit = signInText(
        //: Note under a company name at its length limit; the argument is the limit.
        tr("A company name can be up to %1 characters.").arg(nameLimit), TextStyle::caption, this);
    useSecondaryColour(m_limit);
    column->addWidget(m_limit);

    {
        // The template part; hidden while the company does not offer templates.
        m_templateSection = new QWidget(this);
        auto *section = new QVBoxLayout(m_templateSection);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(8);
        auto *pickerRow = new QHBoxLayout;
        //: Label of the template picker.
        QLabel *pickerLabel = signInText(tr("Template", "template.label"), TextStyle::body, m_templateSection);
        pickerRow->addWidget(pickerLabel);
        m_picker = new QComboBox(m_templateSection);
        m_picker->setAccessibleName(pickerLabel->text());
        ScaledFont::apply(m_picker, TextStyle::body);
        pickerLabel->setBuddy(m_picker);
        connect(m_picker, &QComboBox::activated, this,
                [this](int index) { chooseTemplate(m_picker->itemData(index).toString()); });
        pickerRow->addWidget(m_picker, 1);
        section->addLayout(pickerRow);
        auto *noteRow = new QHBoxLayout;
        noteRow->setSpacing(6);
        m_templateNoteIcon = createWorkspaceSymbol(QStringLiteral("exclamationmark.triangle.fill"), createWorkspaceRed,
                                                   m_templateSection);
        noteRow->addWidget(m_templateNoteIcon, 0, Qt::AlignTop);
        m_templateNote = signInText(QString(), TextStyle::callout, m_templateSection);
        m_templateNote->setWordWrap(true);
        noteRow->addWidget(m_templateNote, 1);
        section->addLayout(noteRow);
        m_templateSpinner = new QProgressBar(m_templateSection);
        m_templateSpinner->setRange(0, 0);
        m_templateSpinner->setTextVisible(false);
        m_templateSpinner->setMaximumSize(60, 10);
        //: Accessible name of a progress indicator.
        m_templateSpinner->setAccessibleName(tr("In Progress"));
        section->addWidget(m_templateSpinner);
        column->addWidget(m_templateSection);
        refreshTemplateList();
    }

    m_errorSlot = new QVBoxLayout;
    m_errorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_errorSlot);

    auto *controls = new QHBoxLayout;
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumSize(60, 10);
    //: Accessible name of the progress while a company is created.
    m_progress->setAccessibleName(tr("Creating the company"));
    controls->addWidget(m_progress);
    controls->addStretch(1);
    //: Button.
    m_cancel = signInButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    controls->addWidget(m_cancel);
    //: Button.
    m_create = signInButton(tr("Create"), this);
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, &CreateWorkspaceSheet::create);
    controls->addWidget(m_create);
    column->addLayout(controls);
    m_name->setFocus();
    refresh();
}

bool CreateWorkspaceSheet::offersTemplates() const
{
    return m_company && m_company->offersTemplates();
}

void CreateWorkspaceSheet::companyChanged()
{
    refreshTemplateList();
    refresh();
    // Starting or ending the list's load writes to the model: not from its
    // change signal.
    QTimer::singleShot(0, this, &CreateWorkspaceSheet::followTemplatesOffer);
}

void CreateWorkspaceSheet::followTemplatesOffer()
{
    if (!offersTemplates()) {
        m_templatesLoad = vrax::TaskHandle<void>();
        return;
    }
    if (!m_templatesLoad.isValid())
        m_templatesLoad = vrax::spawn(createWorkspaceLoadTemplates(m_company));
}

void CreateWorkspaceSheet::reject()
{
    if (m_isWorking)
        return;
    QDialog::reject();
}

QString CreateWorkspaceSheet::trimmedName() const
{
    const QString &text = m_name->text();
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

std::optional<CompanyTemplate> CreateWorkspaceSheet::chosenTemplate() const
{
    if (m_templateId.isEmpty())
        return std::nullopt;
    std::optional<CompanyTemplate> value = m_template.carriedValue();
    if (!value || value->id != m_templateId)
        return std::nullopt;
    return value;
}

std::optional<vrax::JSONObject> CreateWorkspaceSheet::validInputs() const
{
    const std::optional<CompanyTemplate> chosen = chosenTemplate();
    if (!chosen || !m_answers.failures(chosen->inputs).isEmpty())
        return std::nullopt;
    return m_answers.inputsPayload(chosen->inputs);
}

void CreateWorkspaceSheet::nameChanged()
{
    const QString cut = truncatedToUTF16Length(m_name->text(), nameLimit);
    if (cut != m_name->text()) {
        m_name->setText(cut); // comes back here with nothing to cut
        return;
    }
    const bool hadError = m_error.has_value();
    m_error.reset(); // the platform's reasons at the fields stay
    if (hadError)
        refreshError();
    refresh();
}

void CreateWorkspaceSheet::create()
{
    const QString name = trimmedName();
    if (name.isEmpty() || m_isWorking)
        return;
    const std::optional<CompanyTemplate> chosen = chosenTemplate();
    std::optional<QString> templateId;
    vrax::JSONObject inputs;
    if (!chosen) {
        if (!m_templateId.isEmpty())
            return; // the template has not been read yet
    } else {
        m_showsChecks = true;
        for (TemplateField *field : std::as_const(m_fields))
            field->setShowsChecks(true);
        const std::optional<vrax::JSONObject> valid = validInputs();
        if (!valid) {
            fitFormHeight();
            return; // the fields now say what is wrong
        }
        templateId = chosen->id;
        inputs = *valid;
    }
    // The same name, template and answers retried keep their key: a reply
    // lost on the way must not make a second company.
    QString signature = name + u'|';
    if (templateId) {
        vrax::JSONWriteOptions sorted;
        sorted.sortedKeys = true;
        signature += *templateId + u'|' + QString::fromUtf8(vrax::writeJSON(vrax::JSONValue(inputs), sorted));
    }
    if (!m_attempt || m_attempt->first != signature)
        m_attempt = std::make_pair(signature, vrax::newUUIDString());
    m_isWorking = true;
    m_error.reset();
    if (m_refusedReasons) {
        m_refusedReasons.reset();
        for (TemplateField *field : std::as_const(m_fields))
            field->setServerReasons({});
    }
    refreshError();
    refresh();
    m_model.tasks().spawn(createWorkspaceRequested(QPointer<CreateWorkspaceSheet>(this), m_model.auth(), name,
                                                   templateId, inputs, m_attempt->second));
}

void CreateWorkspaceSheet::creationEnded(const std::optional<AppError> &error, bool carriedTemplate)
{
    if (!error) {
        accept(); // still working while it closes
        return;
    }
    if (carriedTemplate && error->status == 422) {
        m_refusedReasons = TemplateInputAnswers::serverReasons(error->detail);
        for (TemplateField *field : std::as_const(m_fields))
            field->setServerReasons(m_refusedReasons->byPath);
    }
    m_error = error;
    m_isWorking = false;
    refreshError();
    refresh();
}

// --- Templates ----------------------------------------------------------------------------

void CreateWorkspaceSheet::refreshTemplateList()
{
    if (!m_picker)
        return;
    QList<std::pair<QString, QString>> items;
    //: The template picker's entry for a company without a template.
    items.append({tr("No Template", "template.blank_label"), QString()});
    if (m_company)
        if (const std::optional<CompanyTemplate::Listing> listing = m_company->templates().carriedValue())
            for (const CompanyTemplate &entry : listing->templates)
                items.append({entry.name, entry.id});
    bool same = m_picker->count() == items.size();
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = m_picker->itemText(int(i)) == items.at(i).first && m_picker->itemData(int(i)) == items.at(i).second;
    if (!same) {
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        for (const auto &item : std::as_const(items))
            m_picker->addItem(item.first, item.second);
    }
    m_picker->setCurrentIndex(m_picker->findData(m_templateId));
}

void CreateWorkspaceSheet::chooseTemplate(const QString &id)
{
    if (id == m_templateId)
        return;
    m_templateId = id;
    m_answers = TemplateInputAnswers();
    m_showsChecks = false;
    m_refusedReasons.reset();
    m_fit = LoadState<CompanyFit>::idle();
    m_fitInputs.reset();
    m_fitCheck = vrax::TaskHandle<void>();
    if (id.isEmpty()) {
        m_template = LoadState<CompanyTemplate>::idle();
    } else {
        m_template = LoadState<CompanyTemplate>::loading();
        m_model.tasks().spawn(
            createWorkspaceReadTemplate(QPointer<CreateWorkspaceSheet>(this), std::weak_ptr(m_company), id));
    }
    rebuildForm();
    refresh();
}

void CreateWorkspaceSheet::templateRead(const QString &templateId, const std::optional<CompanyTemplate> &read,
                                        const std::optional<AppError> &error)
{
    if (templateId != m_templateId)
        return; // another template was chosen meanwhile
    if (read) {
        m_template = LoadState<CompanyTemplate>::loaded(*read);
        m_answers = TemplateInputAnswers();
        m_answers.fillDefaultAnswers(read->inputs);
    } else {
        m_template = LoadState<CompanyTemplate>::failed(
            error.value_or(AppError(AppError::Kind::unknown, ErrorRecovery::retry())));
    }
    rebuildForm();
    refresh();
    restartFitCheck();
}

void CreateWorkspaceSheet::rebuildForm()
{
    if (m_form) {
        m_form->hide();
        m_form->deleteLater();
    }
    m_form = nullptr;
    m_fields.clear();
    m_fitSlot = nullptr;
    m_fitSection = nullptr;
    m_fitHeadline = nullptr;
    m_fitEstimate = nullptr;
    m_fitLines.clear();
    const std::optional<CompanyTemplate> chosen = chosenTemplate();
    if (!chosen || m_template.isFailed())
        return;

    m_form = new QScrollArea(m_templateSection);
    m_form->setWidgetResizable(true);
    m_form->setFrameShape(QFrame::NoFrame);
    m_form->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_form->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made inside the form, so every field follows the sheet's text scale
    // from the start.
    auto *content = new QWidget(m_form->viewport());
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    //: Heading of a template's input form.
    stack->addWidget(
        signInText(tr("Describe the Company", "template.fields"), TextStyle::headline, content, QFont::DemiBold));
    for (const TemplateInput &input : chosen->inputs) {
        auto *field = new TemplateField(input, input.key, m_answers, content);
        field->setShowsChecks(m_showsChecks);
        if (m_refusedReasons)
            field->setServerReasons(m_refusedReasons->byPath);
        connect(field, &TemplateField::edited, this, &CreateWorkspaceSheet::answersEdited);
        stack->addWidget(field);
        m_fields.append(field);
    }
    m_fitSlot = new QVBoxLayout;
    m_fitSlot->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(m_fitSlot);
    stack->addStretch(1);
    m_form->setWidget(content);
    m_form->setFocusPolicy(Qt::NoFocus); // Tab goes to the fields, not to the scroll area
    static_cast<QVBoxLayout *>(m_templateSection->layout())->addWidget(m_form);
    m_form->show(); // now, so that it counts when the sheet is measured
    orderFormTabs();
    rebuildFit();
}

void CreateWorkspaceSheet::rebuildFit()
{
    if (!m_fitSlot)
        return;
    delete m_fitSection;
    m_fitSection = nullptr;
    m_fitHeadline = nullptr;
    m_fitEstimate = nullptr;
    m_fitLines.clear();
    const std::optional<CompanyFit> fit = m_fit.carriedValue();
    if (fit) {
        m_fitSection = new QWidget(m_form->widget());
        auto *stack = new QVBoxLayout(m_fitSection);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(6);
        auto *divider = new QFrame(m_fitSection);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        stack->addWidget(divider);
        //: Heading of the plan-fit estimate of a template's answers for a new company.
        stack->addWidget(
            signInText(tr("As a New Company", "fit.target_new"), TextStyle::headline, m_fitSection, QFont::DemiBold));
        auto *verdict = new QHBoxLayout;
        verdict->setSpacing(6);
        verdict->addWidget(fit->fits ? createWorkspaceSymbol(QStringLiteral("checkmark.circle"),
                                                             palette().color(QPalette::WindowText), m_fitSection)
                                     : createWorkspaceSymbol(QStringLiteral("exclamationmark.triangle.fill"),
                                                             createWorkspaceOrange, m_fitSection),
                           0, Qt::AlignTop);
        m_fitHeadline = signInText(fit->headline(), TextStyle::body, m_fitSection);
        m_fitHeadline->setWordWrap(true);
        verdict->addWidget(m_fitHeadline, 1);
        stack->addLayout(verdict);
        if (const std::optional<QString> estimate = FitRange::estimateText(fit->monthlyCostUSD)) {
            m_fitEstimate = signInText(*estimate, TextStyle::body, m_fitSection);
            m_fitEstimate->setWordWrap(true);
            stack->addWidget(m_fitEstimate);
        }
        for (const CompanyFit::Check &check : fit->problemChecks()) {
            const std::optional<QString> line = check.line();
            if (!line || !check.status)
                continue;
            auto *row = new QHBoxLayout;
            QLabel *label = signInText(*line, TextStyle::body, m_fitSection);
            label->setWordWrap(true);
            row->addWidget(label, 1);
            QLabel *status = signInText(CompanyFit::Check::label(*check.status), TextStyle::body, m_fitSection);
            createWorkspaceColour(status, createWorkspaceOrange);
            row->addWidget(status, 0, Qt::AlignTop);
            stack->addLayout(row);
            m_fitLines.append(label);
            m_fitLines.append(status);
        }
        for (const CompanyFit::Suggestion &suggestion : fit->suggestions) {
            QLabel *label = platformWordsLabel(suggestion.message, TextStyle::body, m_fitSection);
            stack->addWidget(label);
            m_fitLines.append(label);
        }
        m_fitSlot->addWidget(m_fitSection);
        m_fitSection->show();
    }
    fitFormHeight();
}

QStringList CreateWorkspaceSheet::fitLines() const
{
    QStringList texts;
    for (const QLabel *label : m_fitLines)
        texts.append(label->text());
    return texts;
}

QStringList CreateWorkspaceSheet::refusalReasons() const
{
    QStringList texts;
    if (m_refusalBlock)
        for (const QLabel *label : m_refusalBlock->findChildren<QLabel *>(QStringLiteral("refusalReason")))
            texts.append(label->text());
    return texts;
}

// Tab goes from the picker through the form's fields to Cancel and Create
// (widgets made later, a list's new rows too, would otherwise come last).
void CreateWorkspaceSheet::orderFormTabs()
{
    if (!m_form)
        return;
    QList<QWidget *> stops;
    for (const TemplateField *field : std::as_const(m_fields))
        stops += field->tabStops();
    QWidget *previous = m_picker;
    for (QWidget *field : std::as_const(stops)) {
        setTabOrder(previous, field);
        previous = field;
    }
    setTabOrder(previous, m_cancel);
    setTabOrder(m_cancel, m_create);
}

void CreateWorkspaceSheet::answersEdited()
{
    orderFormTabs();
    fitFormHeight(); // a list's rows may have come or gone
    restartFitCheck();
}

void CreateWorkspaceSheet::restartFitCheck()
{
    const std::optional<vrax::JSONObject> inputs = validInputs();
    if (m_fitInputs && *m_fitInputs == inputs)
        return; // the same answers: the running check stands
    m_fitInputs = inputs;
    m_fitCheck = vrax::TaskHandle<void>();
    if (!inputs || !m_company || !m_company->offers(QStringLiteral("company_fit"))) {
        if (!m_fit.isIdle()) {
            m_fit = LoadState<CompanyFit>::idle();
            rebuildFit();
        }
        return;
    }
    // The earlier estimate stays shown while the next one is asked for.
    m_fitCheck = vrax::spawn(
        createWorkspaceCheckFit(QPointer<CreateWorkspaceSheet>(this), std::weak_ptr(m_company), m_templateId, *inputs));
}

void CreateWorkspaceSheet::fitChecked(const std::optional<CompanyFit> &fit)
{
    m_fit = fit ? LoadState<CompanyFit>::loaded(*fit) : LoadState<CompanyFit>::idle();
    rebuildFit();
}

void CreateWorkspaceSheet::fitFormHeight()
{
    if (!m_form || !m_form->widget())
        return;
    // As tall as the form, up to 380; the sheet's width is fixed, so the
    // form's width is known before it is laid out.
    QWidget *content = m_form->widget();
    const auto wantedAt = [content](int width) {
        return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    };
    const int width = std::max(1, minimumWidth() - 48);
    int wanted = wantedAt(width);
    if (wanted > 380)
        wanted = wantedAt(width - m_form->verticalScrollBar()->sizeHint().width());
    m_form->setFixedHeight(std::min(380, wanted));
}

// --- Presentation -------------------------------------------------------------------------

void CreateWorkspaceSheet::refresh()
{
    const bool offered = offersTemplates();
    const std::optional<CompanyTemplate> chosen = chosenTemplate();
    setFixedWidth(offered && !m_templateId.isEmpty() ? 540 : 440);
    m_name->setEnabled(!m_isWorking);
    m_limit->setVisible(m_name->text().size() >= nameLimit);
    m_progress->setVisible(m_isWorking);
    m_cancel->setEnabled(!m_isWorking);
    m_create->setEnabled(!m_isWorking && !trimmedName().isEmpty() && (m_templateId.isEmpty() || chosen));

    m_templateSection->setVisible(offered);
    m_picker->setEnabled(!m_isWorking);
    m_templateNoteIcon->setVisible(false);
    m_templateNote->setVisible(false);
    m_templateSpinner->setVisible(false);
    if (m_templateId.isEmpty()) {
        //: Under the template picker while no template is chosen.
        m_templateNote->setText(tr("No template: nothing is set up for you.", "template.blank"));
        useSecondaryColour(m_templateNote);
        m_templateNote->setVisible(true);
    } else if (const AppError *error = m_template.error()) {
        m_templateNote->setText(error->status == 404 ?
                                                     //: The chosen template is no longer offered by the platform.
                                    tr("This template is no longer offered.", "template.gone")
                                                     : error->message());
        m_templateNote->setPalette(palette());
        m_templateNoteIcon->setVisible(true);
        m_templateNote->setVisible(true);
    } else if (m_template.isIdle() || (m_template.isLoading() && !m_template.carriedValue())) {
        m_templateSpinner->setVisible(true);
    }

    fitFormHeight();
    fitSheetToContent(this);
}

// The failure under the fields, made anew (and announced) only when it changes.
void CreateWorkspaceSheet::refreshError()
{
    delete m_errorLabel;
    m_errorLabel = nullptr;
    delete m_conflict;
    m_conflict = nullptr;
    delete m_refusalBlock;
    m_refusalBlock = nullptr;
    m_refusal = nullptr;
    if (m_error) {
        if (m_error->status == 409) {
            const QString text =
                //: The platform refused a company name whose web address another company has.
                tr("Another company already has the web address made from this name. Try a different name.");
            m_conflict = new InlineNote(text, InlineNote::Kind::error, this);
            ScaledFont::apply(m_conflict, TextStyle::callout);
            m_errorSlot->addWidget(m_conflict);
            m_conflict->show();
            if (AccessibilityAnnouncer *announcer = m_model.announcer())
                announcer->announce(text, AccessibilityAnnouncer::Priority::normal);
        } else if (m_refusedReasons) {
            m_refusalBlock = new QWidget(this);
            auto *stack = new QVBoxLayout(m_refusalBlock);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(4);
            //: The platform refused the answers to a template's inputs.
            m_refusal = new InlineNote(tr("The template refused these details", "template.refused"),
                                       InlineNote::Kind::error, m_refusalBlock);
            ScaledFont::apply(m_refusal, TextStyle::callout);
            stack->addWidget(m_refusal);
            for (const QString &reason : std::as_const(m_refusedReasons->other)) {
                QLabel *line = platformWordsLabel(reason, TextStyle::callout, m_refusalBlock);
                line->setObjectName(QStringLiteral("refusalReason"));
                stack->addWidget(line);
            }
            m_errorSlot->addWidget(m_refusalBlock);
            m_refusalBlock->show();
        } else {
            m_errorLabel = new SignInErrorLabel(*m_error, m_model.announcer(), this);
            m_errorSlot->addWidget(m_errorLabel);
            m_errorLabel->show();
        }
    }
    fitSheetToContent(this);
}

} // namespace velko
