#include "app/views/company/TemplateField.h"

#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace velko {

namespace {

QLabel *templateFieldText(const QString &text, TextStyle style, QWidget *parent,
                          std::optional<QFont::Weight> weight = std::nullopt)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    ScaledFont::apply(label, style, weight);
    return label;
}

void templateFieldColour(QWidget *widget, const std::optional<QColor> &colour)
{
    QPalette palette = widget->palette();
    if (colour) {
        palette.setColor(QPalette::WindowText, *colour);
    } else {
        // Secondary: the text colour, fainter.
        QColor faint = palette.color(QPalette::WindowText);
        faint.setAlphaF(0.6);
        palette.setColor(QPalette::WindowText, faint);
    }
    widget->setPalette(palette);
}

const QColor templateFieldRed(0xD7, 0x26, 0x2E);

} // namespace

QLabel *platformWordsLabel(const QString &text, TextStyle style, QWidget *parent)
{
    QLabel *label = templateFieldText(text, style, parent);
    label->setLocale(QLocale(QLocale::English));
    //: Tooltip of a server message shown as is.
    label->setToolTip(QCoreApplication::translate("velko::TemplateField", "The platform's own words, in English"));
    return label;
}

// --- TemplateField ---------------------------------------------------------------------

TemplateField::TemplateField(const TemplateInput &input, const QString &path, TemplateInputAnswers &answers,
                             QWidget *parent)
    : QWidget(parent), m_input(input), m_path(path), m_answers(answers)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const TemplateInput::FieldLabel label = input.fieldLabel(path);

    if (const auto *group = std::get_if<TemplateInput::Group>(&input.kind)) {
        auto *stack = new QVBoxLayout;
        stack->setSpacing(8);
        m_title = templateFieldText(label.title, TextStyle::subheadline, this, QFont::DemiBold);
        stack->addWidget(m_title);
        for (const TemplateInput &child : group->inputs) {
            auto *field = new TemplateField(child, path + u'.' + child.key, answers, this);
            connect(field, &TemplateField::edited, this, &TemplateField::edited);
            auto *indented = new QHBoxLayout;
            indented->setContentsMargins(12, 0, 0, 0);
            indented->addWidget(field);
            stack->addLayout(indented);
            m_children.append(field);
        }
        column->addLayout(stack);
    } else if (const auto *choice = std::get_if<TemplateInput::Choice>(&input.kind)) {
        m_title = templateFieldText(label.title, TextStyle::body, this);
        column->addWidget(m_title);
        m_choice = new QComboBox(this);
        m_choice->setAccessibleName(label.title);
        ScaledFont::apply(m_choice, TextStyle::body);
        if (!input.isRequired && !input.defaultValue)
            m_choice->addItem(QStringLiteral("—"), QString());
        for (const QString &option : choice->options)
            m_choice->addItem(option, option);
        m_choice->setCurrentIndex(m_choice->findData(answers.text.value(path)));
        m_title->setBuddy(m_choice);
        connect(m_choice, &QComboBox::activated, this, [this](int index) {
            m_answers.text.insert(m_path, m_choice->itemData(index).toString());
            answerEdited();
        });
        column->addWidget(m_choice);
    } else if (std::holds_alternative<TemplateInput::List>(input.kind)) {
        m_list = new TemplateListField(label.title, path, answers, this);
        connect(m_list, &TemplateListField::edited, this, &TemplateField::answerEdited);
        column->addWidget(m_list);
    } else if (std::holds_alternative<TemplateInput::Unsupported>(input.kind)) {
        auto *row = new QHBoxLayout;
        m_title = templateFieldText(label.title, TextStyle::body, this);
        row->addWidget(m_title, 1);
        QLabel *value = templateFieldText(
            //: A template field this app cannot fill; it is not sent.
            tr("Left to the template's default", "template.input.unsupported"), TextStyle::body, this);
        value->setWordWrap(false);
        templateFieldColour(value, std::nullopt);
        row->addWidget(value);
        column->addLayout(row);
    } else {
        // Text and number: a number is typed as text and checked as one.
        m_title = templateFieldText(label.title, TextStyle::body, this);
        column->addWidget(m_title);
        m_line = new QLineEdit(answers.text.value(path), this);
        m_line->setAccessibleName(label.title);
        ScaledFont::apply(m_line, TextStyle::body);
        m_title->setBuddy(m_line);
        connect(m_line, &QLineEdit::textEdited, this, [this](const QString &text) {
            m_answers.text.insert(m_path, text);
            answerEdited();
        });
        column->addWidget(m_line);
    }

    if (label.help) {
        m_detail = platformWordsLabel(*label.help, TextStyle::callout, this);
        templateFieldColour(m_detail, std::nullopt);
        column->addWidget(m_detail);
    }
    m_failure = templateFieldText(QString(), TextStyle::callout, this);
    templateFieldColour(m_failure, templateFieldRed);
    column->addWidget(m_failure);
    m_reasonsColumn = new QVBoxLayout;
    m_reasonsColumn->setContentsMargins(0, 0, 0, 0);
    m_reasonsColumn->setSpacing(4);
    column->addLayout(m_reasonsColumn);
    refreshChecks();
}

void TemplateField::setShowsChecks(bool shows)
{
    m_showsChecks = shows;
    for (TemplateField *child : std::as_const(m_children))
        child->setShowsChecks(shows);
    refreshChecks();
}

void TemplateField::setServerReasons(const QHash<QString, QStringList> &reasons)
{
    for (TemplateField *child : std::as_const(m_children))
        child->setServerReasons(reasons);
    qDeleteAll(m_reasons);
    m_reasons.clear();
    for (const QString &reason : reasons.value(m_path)) {
        QLabel *label = platformWordsLabel(reason, TextStyle::callout, this);
        templateFieldColour(label, templateFieldRed);
        m_reasonsColumn->addWidget(label);
        m_reasons.append(label);
    }
}

QStringList TemplateField::shownReasons() const
{
    QStringList texts;
    for (const QLabel *label : m_reasons)
        texts.append(label->text());
    return texts;
}

QList<QWidget *> TemplateField::tabStops() const
{
    if (m_line)
        return {m_line};
    if (m_choice)
        return {m_choice};
    if (m_list)
        return m_list->tabStops();
    QList<QWidget *> stops;
    for (const TemplateField *child : m_children)
        stops += child->tabStops();
    return stops;
}

std::optional<QString> TemplateField::failureText(const TemplateInput &input, const QString &path,
                                                  const TemplateInputAnswers &answers)
{
    if (std::holds_alternative<TemplateInput::Group>(input.kind))
        return std::nullopt;
    const QList<TemplateInputAnswers::Failure> failures = answers.fieldFailures(input, path);
    if (failures.isEmpty())
        return std::nullopt;
    const TemplateInputAnswers::Failure &first = failures.first();
    if (!std::holds_alternative<TemplateInputAnswers::NotAnAddress>(first.reason))
        return first.message();
    // Name the item that is not an address, as it was typed.
    for (const QString &item : answers.lists.value(path)) {
        if (item.isEmpty())
            continue;
        if (!TemplateInputAnswers::isWebAddress(trimmedOfHorizontalSpace(item)))
            return TemplateInputAnswers::addressMessage(item);
    }
    return first.message();
}

void TemplateField::answerEdited()
{
    refreshChecks();
    emit edited();
}

void TemplateField::refreshChecks()
{
    const std::optional<QString> text = m_showsChecks ? failureText(m_input, m_path, m_answers) : std::nullopt;
    m_failure->setText(text.value_or(QString()));
    m_failure->setVisible(text.has_value());
}

// --- TemplateListField -------------------------------------------------------------------

TemplateListField::TemplateListField(const QString &title, const QString &path, TemplateInputAnswers &answers,
                                     QWidget *parent)
    : QWidget(parent), m_title(title), m_path(path), m_answers(answers)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(templateFieldText(title, TextStyle::body, this));
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    column->addLayout(m_rows);
    //: Template list editor: adds an item.
    m_add = new QPushButton(tr("Add", "template.list.add"), this);
    ScaledFont::apply(m_add, TextStyle::body);
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this]() {
        addItem(m_answers, m_path);
        rebuildRows();
        emit edited();
    });
    column->addWidget(m_add, 0, Qt::AlignLeading);
    rebuildRows();
}

QList<QLineEdit *> TemplateListField::itemFields() const
{
    QList<QLineEdit *> fields;
    for (QWidget *row : m_rowWidgets)
        fields.append(row->findChild<QLineEdit *>());
    return fields;
}

QList<QWidget *> TemplateListField::tabStops() const
{
    QList<QWidget *> stops;
    for (QWidget *row : m_rowWidgets) {
        stops.append(row->findChild<QLineEdit *>());
        stops.append(row->findChild<QPushButton *>());
    }
    stops.append(m_add);
    return stops;
}

QList<QPushButton *> TemplateListField::removeButtons() const
{
    QList<QPushButton *> buttons;
    for (QWidget *row : m_rowWidgets)
        buttons.append(row->findChild<QPushButton *>());
    return buttons;
}

void TemplateListField::writeItem(TemplateInputAnswers &answers, const QString &path, qsizetype index,
                                  const QString &text)
{
    QStringList items = answers.lists.value(path);
    if (items.isEmpty() && index == 0)
        items = {text};
    else if (index >= items.size())
        return;
    else
        items[index] = text;
    answers.lists.insert(path, items);
}

void TemplateListField::addItem(TemplateInputAnswers &answers, const QString &path)
{
    QStringList items = answers.lists.value(path);
    items.append(QString());
    answers.lists.insert(path, items);
}

void TemplateListField::removeItem(TemplateInputAnswers &answers, const QString &path, qsizetype index)
{
    QStringList items = answers.lists.value(path);
    if (index < 0 || index >= items.size())
        return;
    items.removeAt(index);
    answers.lists.insert(path, items);
}

void TemplateListField::rebuildRows()
{
    const QWidget *focused = focusWidget();
    qsizetype focusedRow = -1;
    for (qsizetype i = 0; i < m_rowWidgets.size(); ++i)
        if (focused && m_rowWidgets.at(i)->isAncestorOf(focused))
            focusedRow = i;
    // Later: the row may hold the button whose click is being handled.
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        row->hide();
        m_rows->removeWidget(row);
        row->deleteLater();
    }
    m_rowWidgets.clear();

    QStringList items = m_answers.lists.value(m_path);
    if (items.isEmpty())
        items = {QString()}; // the placeholder row
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *field = new QLineEdit(items.at(i), row);
        field->setAccessibleName(m_title);
        ScaledFont::apply(field, TextStyle::body);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString &text) {
            writeItem(m_answers, m_path, i, text);
            emit edited();
        });
        layout->addWidget(field, 1);
        //: Template list editor: removes an item.
        auto *remove = new QPushButton(tr("Remove", "template.list.remove"), row);
        ScaledFont::apply(remove, TextStyle::body);
        remove->setAutoDefault(false);
        connect(remove, &QPushButton::clicked, this, [this, i]() {
            const qsizetype before = m_answers.lists.value(m_path).size();
            removeItem(m_answers, m_path, i);
            if (m_answers.lists.value(m_path).size() == before)
                return;
            rebuildRows();
            emit edited();
        });
        layout->addWidget(remove);
        m_rows->addWidget(row);
        row->show(); // counted by the form's next measure
        m_rowWidgets.append(row);
    }
    // Keep the keyboard in the list after a row went or came.
    if (focusedRow >= 0 && !m_rowWidgets.isEmpty())
        itemFields().at(std::min(focusedRow, m_rowWidgets.size() - 1))->setFocus();
}

} // namespace velko
