#pragma once

// A text field bound to an optional number: currency amounts, decimal
// numbers or whole numbers in the person's locale. Input that does not parse,
// or that the caller's predicate refuses, is flagged invalid only when
// editing ends (never while it is typed); Return on acceptable input submits.
// While the field is edited or flagged invalid, a value set from outside does
// not overwrite what the person typed.
//
//   auto *budget = new velko::NumberField(velko::NumberField::Style::currency(QStringLiteral("USD")),
//                                         tr("Monthly budget"), pane);
//   budget->setAccepts([](double v) { return v >= 0; });
//   connect(budget, &velko::NumberField::valueChanged, this, [=] { m_budget = budget->value(); });

#include <QtCore/QLocale>
#include <QtWidgets/QLineEdit>

#include <functional>
#include <optional>

namespace velko {

class NumberField : public QLineEdit
{
    Q_OBJECT

public:
    struct Style
    {
        enum class Kind { currency, decimal, integer };
        Kind kind = Kind::decimal;
        QString code; // the currency's ISO code

        static Style currency(const QString &code) { return {Kind::currency, code}; }
        static Style decimal() { return {Kind::decimal, {}}; }
        static Style integer() { return {Kind::integer, {}}; }
    };

    NumberField(Style style, const QString &label, QWidget *parent = nullptr);

    std::optional<double> value() const { return m_value; }
    // From outside; the text follows only while the field is not edited and
    // not flagged invalid.
    void setValue(std::optional<double> value);
    bool isInvalid() const { return m_isInvalid; }
    void setInvalid(bool invalid);
    void setAccepts(std::function<bool(double)> accepts) { m_accepts = std::move(accepts); }
    void setPrompt(const std::optional<QString> &prompt);
    void setAlignsTrailing(bool trailing);
    void setLocale(const QLocale &locale);

    // A text as a number of the style (trimmed; a plain decimal is accepted
    // too); none when it does not read, or a whole number has a fraction.
    static std::optional<double> parse(const QString &text, const Style &style, const QLocale &locale = QLocale());
    // A number in the style's form (empty when it cannot be written).
    static QString format(double value, const Style &style, const QLocale &locale = QLocale());

    // Ends editing as Return (submit) or leaving the field does.
    void endEditing(bool returnPressed);

signals:
    void valueChanged();
    void invalidChanged(bool invalid);
    // Editing ended with Return on empty or acceptable input.
    void submitted();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Check { empty, invalid, valid };
    Check check(const QString &text, double *number) const;
    void textWasEdited(const QString &text);
    void setValueFromField(std::optional<double> value);
    void syncText();

    Style m_style;
    QLocale m_locale;
    std::optional<double> m_value;
    bool m_isInvalid = false;
    std::function<bool(double)> m_accepts;
};

} // namespace velko
