#include "app/views/components/NumberField.h"

#include "app/views/components/CostText.h"

#include "app/foundation/text/ICUText.h"

#include <QtGui/QKeyEvent>

#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/numfmt.h>
#include <unicode/parsepos.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace velko {

namespace {

// A lenient parse that must read the whole text.
std::optional<double> parseWith(icu::NumberFormat *format, const QString &text)
{
    if (!format)
        return std::nullopt;
    format->setLenient(true);
    icu::Formattable result;
    icu::ParsePosition position(0);
    const icu::UnicodeString source = toICU(text);
    format->parse(source, result, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const double number = result.getDouble(status);
    if (U_FAILURE(status) || !std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<double> parseDecimal(const QString &text, const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icuLocale(locale), UNUM_DECIMAL, status));
    if (U_FAILURE(status))
        return std::nullopt;
    format->setGroupingUsed(false);
    format->setMaximumFractionDigits(15);
    return parseWith(format.get(), text);
}

} // namespace

NumberField::NumberField(Style style, const QString &label, QWidget *parent)
    : QLineEdit(parent), m_style(std::move(style))
{
    setAccessibleName(label);
    connect(this, &QLineEdit::textEdited, this, &NumberField::textWasEdited);
}

std::optional<double> NumberField::parse(const QString &raw, const Style &style, const QLocale &locale)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    std::optional<double> number;
    if (style.kind == Style::Kind::currency) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> format(
            icu::NumberFormat::createInstance(icuLocale(locale), UNUM_CURRENCY, status));
        if (U_SUCCESS(status)) {
            format->setCurrency(toICU(style.code).getTerminatedBuffer(), status);
            if (U_SUCCESS(status))
                number = parseWith(format.get(), text);
        }
    }
    if (!number)
        number = parseDecimal(text, locale);
    if (!number)
        return std::nullopt;
    if (style.kind == Style::Kind::integer && std::trunc(*number) != *number)
        return std::nullopt;
    return number;
}

QString NumberField::format(double value, const Style &style, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString();
    if (style.kind == Style::Kind::currency)
        return currencyText(value, style.code, locale);
    namespace number = icu::number;
    const auto formatter = number::NumberFormatter::withLocale(icuLocale(locale))
                               .grouping(UNUM_GROUPING_OFF)
                               .precision(style.kind == Style::Kind::integer ? number::Precision::integer()
                                                                             : number::Precision::maxFraction(15));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString();
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

void NumberField::setValue(std::optional<double> value)
{
    if (value != m_value) {
        m_value = value;
        emit valueChanged();
    }
    syncText();
}

void NumberField::setInvalid(bool invalid)
{
    if (invalid == m_isInvalid)
        return;
    m_isInvalid = invalid;
    emit invalidChanged(invalid);
    if (!invalid)
        syncText();
}

void NumberField::setPrompt(const std::optional<QString> &prompt)
{
    setPlaceholderText(prompt.value_or(QString()));
}

void NumberField::setAlignsTrailing(bool trailing)
{
    // Qt::AlignTrailing is the right in a left-to-right layout and the left otherwise.
    setAlignment(trailing ? (Qt::AlignTrailing | Qt::AlignVCenter) : (Qt::AlignLeading | Qt::AlignVCenter));
}

void NumberField::setLocale(const QLocale &locale)
{
    m_locale = locale;
    QLineEdit::setLocale(locale);
    syncText();
}

NumberField::Check NumberField::check(const QString &text, double *number) const
{
    if (text.trimmed().isEmpty())
        return Check::empty;
    const std::optional<double> parsed = parse(text, m_style, m_locale);
    if (!parsed || (m_accepts && !m_accepts(*parsed)))
        return Check::invalid;
    *number = *parsed;
    return Check::valid;
}

void NumberField::setValueFromField(std::optional<double> value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged();
}

void NumberField::textWasEdited(const QString &text)
{
    double number = 0;
    switch (check(text, &number)) {
    case Check::valid:
        setValueFromField(number);
        setInvalid(false);
        break;
    case Check::empty:
        setValueFromField(std::nullopt);
        setInvalid(false);
        break;
    case Check::invalid:
        // Not flagged while typed: the person may be half-way.
        setValueFromField(std::nullopt);
        break;
    }
}

void NumberField::endEditing(bool returnPressed)
{
    double number = 0;
    switch (check(text(), &number)) {
    case Check::invalid:
        setValueFromField(std::nullopt);
        if (!m_isInvalid) {
            m_isInvalid = true;
            emit invalidChanged(true);
        }
        return;
    case Check::empty:
        setValueFromField(std::nullopt);
        setInvalid(false);
        break;
    case Check::valid:
        setValueFromField(number);
        setInvalid(false);
        setText(format(number, m_style, m_locale));
        break;
    }
    if (returnPressed)
        emit submitted();
}

void NumberField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        endEditing(true);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void NumberField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    endEditing(false);
}

void NumberField::syncText()
{
    if (hasFocus() || m_isInvalid)
        return;
    const std::optional<double> shown = parse(text(), m_style, m_locale);
    if (shown == m_value)
        return;
    setText(m_value ? format(*m_value, m_style, m_locale) : QString());
}

} // namespace velko
