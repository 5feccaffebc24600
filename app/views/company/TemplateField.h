#pragma once

// One input of a company template's form, edited in place in the form's
// answers: a text field for text and numbers, a drop-down for a choice, a
// list of text fields for a list, nested fields for a group, and a note for
// what this client cannot fill (left to the template's default). Under the
// control: the input's explanation in the platform's words, the answer's
// first failure once checks show, and the platform's own reasons for this
// input when it refused the answers.
//
//   auto *field = new TemplateField(input, input.key, m_answers, form);
//   connect(field, &TemplateField::edited, this, &Sheet::answersEdited);
//   field->setShowsChecks(true);
//
// The answers belong to the form that made the field and must outlive it;
// the field keeps no state of its own beyond what it shows.

#include "app/company/TemplateInputAnswers.h"
#include "app/views/components/ScaledFont.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velko {

class TemplateListField;

// A text that is the platform's own words: shown unchanged, marked as
// English, with a tooltip that says so.
QLabel *platformWordsLabel(const QString &text, TextStyle style, QWidget *parent);

class TemplateField : public QWidget
{
    Q_OBJECT

public:
    TemplateField(const TemplateInput &input, const QString &path, TemplateInputAnswers &answers,
                  QWidget *parent = nullptr);

    const TemplateInput &input() const { return m_input; }
    const QString &path() const { return m_path; }

    void setShowsChecks(bool shows);
    // The platform's reasons by input path from its last refusal.
    void setServerReasons(const QHash<QString, QStringList> &reasons);

    // The text the field shows for its answer's first failure; none for a
    // group (its children show their own) and for an answer that passes.
    static std::optional<QString> failureText(const TemplateInput &input, const QString &path,
                                              const TemplateInputAnswers &answers);

    // What a person meets: the control (null for a group and an unsupported
    // input), the list editor, the nested fields of a group, the labels.
    QLineEdit *lineEdit() const { return m_line; }
    QComboBox *choiceBox() const { return m_choice; }
    TemplateListField *listField() const { return m_list; }
    const QList<TemplateField *> &children() const { return m_children; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    // Visible only while checks show and the answer fails.
    QLabel *failureLabel() const { return m_failure; }
    // The platform's reasons shown at this field's path, in order.
    QStringList shownReasons() const;
    // The controls Tab should visit, in the order they stand.
    QList<QWidget *> tabStops() const;

signals:
    // An answer at this field's path (or below it, for a group) changed.
    void edited();

private:
    void answerEdited();
    void refreshChecks();

    TemplateInput m_input;
    QString m_path;
    TemplateInputAnswers &m_answers;
    bool m_showsChecks = false;
    QLabel *m_title = nullptr;
    QLineEdit *m_line = nullptr;
    QComboBox *m_choice = nullptr;
    TemplateListField *m_list = nullptr;
    QList<TemplateField *> m_children;
    QLabel *m_detail = nullptr;
    QLabel *m_failure = nullptr;
    QVBoxLayout *m_reasonsColumn = nullptr;
    QList<QLabel *> m_reasons;
};

// The editor of a list input's items: one text field and "Remove" per stored
// item (one empty row while none is stored), and "Add". It sets no limit on
// the rows; the input's bounds act through its checks.
class TemplateListField : public QWidget
{
    Q_OBJECT

public:
    TemplateListField(const QString &title, const QString &path, TemplateInputAnswers &answers,
                      QWidget *parent = nullptr);

    QList<QLineEdit *> itemFields() const;
    QList<QPushButton *> removeButtons() const;
    QPushButton *addButton() const { return m_add; }
    // Each row's field and "Remove", then "Add".
    QList<QWidget *> tabStops() const;

    // The edits, on the answers at `path`: a write to row `index` (the one
    // placeholder row of an empty list starts the list; a row past the
    // stored items is ignored), appending an empty item, removing one.
    static void writeItem(TemplateInputAnswers &answers, const QString &path, qsizetype index, const QString &text);
    static void addItem(TemplateInputAnswers &answers, const QString &path);
    static void removeItem(TemplateInputAnswers &answers, const QString &path, qsizetype index);

signals:
    void edited();

private:
    void rebuildRows();

    QString m_title;
    QString m_path;
    TemplateInputAnswers &m_answers;
    QVBoxLayout *m_rows = nullptr;
    QList<QWidget *> m_rowWidgets;
    QPushButton *m_add = nullptr;
};

} // namespace velko
