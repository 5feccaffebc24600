#include "app/company/TemplateInputAnswers.h"

#include "app/foundation/text/TextTrimming.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextBoundaryFinder>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

namespace {

using Answers = TemplateInputAnswers;

int answerCountArgument(qint64 count)
{
    return int(std::clamp<qint64>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qsizetype answerGraphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The items of a list answer: trimmed of spaces, blank ones dropped.
QStringList answerListItems(const QStringList &typed)
{
    QStringList items;
    for (const QString &item : typed) {
        const QString trimmed = trimmedOfHorizontalSpace(item);
        if (!trimmed.isEmpty())
            items.append(trimmed);
    }
    return items;
}

QString answerBoundText(double bound)
{
    return QLocale().toString(bound, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<double> TemplateInputAnswers::readNumber(const QString &answer)
{
    // Decimal digits with an optional sign, point and exponent only: the C
    // library's conversion would also take "nan", "inf" and hexadecimal
    // forms, and a NaN passes every bound check and then cannot be sent.
    static const QRegularExpression decimal(
        QStringLiteral("\\A[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?\\z"));
    const QString trimmed = trimmedOfHorizontalSpace(answer);
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool TemplateInputAnswers::isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QList<Answers::Failure> TemplateInputAnswers::fieldFailures(const TemplateInput &input, const QString &path) const
{
    QList<Failure> found;
    const QString typed = text.value(path);
    const auto fail = [&](Failure::Reason reason) { found.append({path, std::move(reason)}); };

    if (const auto *kind = std::get_if<TemplateInput::Text>(&input.kind)) {
        const QString answer = typed.trimmed();
        const qsizetype length = answerGraphemeCount(answer);
        if (answer.isEmpty()) {
            if (input.isRequired)
                fail(Missing{});
        } else if (kind->minLength && length < *kind->minLength) {
            fail(TooShort{*kind->minLength});
        } else if (kind->maxLength && length > *kind->maxLength) {
            fail(TooLong{*kind->maxLength});
        }
    } else if (const auto *kind = std::get_if<TemplateInput::Number>(&input.kind)) {
        const QString answer = trimmedOfHorizontalSpace(typed);
        const std::optional<double> value = readNumber(answer);
        if (answer.isEmpty()) {
            if (input.isRequired)
                fail(Missing{});
        } else if (!value) {
            fail(NotANumber{});
        } else if (kind->exclusiveMinimum && !(*value > *kind->exclusiveMinimum)) {
            fail(BelowMinimum{*kind->exclusiveMinimum, true});
        } else if (kind->minimum && *value < *kind->minimum) {
            fail(BelowMinimum{*kind->minimum, false});
        } else if (kind->maximum && *value > *kind->maximum) {
            fail(AboveMaximum{*kind->maximum, false});
        }
    } else if (const auto *kind = std::get_if<TemplateInput::Choice>(&input.kind)) {
        if (typed.isEmpty()) {
            if (input.isRequired)
                fail(Missing{});
        } else if (!kind->options.contains(typed)) {
            fail(NotOneOf{kind->options});
        }
    } else if (const auto *kind = std::get_if<TemplateInput::List>(&input.kind)) {
        const QStringList items = answerListItems(lists.value(path));
        if (items.isEmpty()) {
            if (input.isRequired)
                fail(Missing{});
        } else if (kind->minItems && items.size() < *kind->minItems) {
            fail(NeedsAtLeast{*kind->minItems});
        } else if (kind->maxItems && items.size() > *kind->maxItems) {
            fail(NeedsAtMost{*kind->maxItems});
        } else if (std::holds_alternative<TemplateInput::URIItem>(kind->item)) {
            for (const QString &item : items)
                if (!isWebAddress(item)) {
                    fail(NotAnAddress{});
                    break;
                }
        }
    } else if (const auto *kind = std::get_if<TemplateInput::Group>(&input.kind)) {
        for (const TemplateInput &child : kind->inputs)
            found += fieldFailures(child, path + u'.' + child.key);
    }
    return found;
}

QList<Answers::Failure> TemplateInputAnswers::failures(const QList<TemplateInput> &inputs) const
{
    QList<Failure> found;
    for (const TemplateInput &input : inputs)
        found += fieldFailures(input, input.key);
    return found;
}

std::optional<JSONValue> TemplateInputAnswers::payloadValue(const TemplateInput &input, const QString &path) const
{
    const QString typed = text.value(path);
    if (std::holds_alternative<TemplateInput::Text>(input.kind)) {
        const QString answer = typed.trimmed();
        if (!answer.isEmpty())
            return JSONValue(answer);
    } else if (std::holds_alternative<TemplateInput::Number>(input.kind)) {
        if (const std::optional<double> value = readNumber(typed))
            return JSONValue::fromDouble(*value);
    } else if (std::holds_alternative<TemplateInput::Choice>(input.kind)) {
        if (!typed.isEmpty())
            return JSONValue(typed);
    } else if (std::holds_alternative<TemplateInput::List>(input.kind)) {
        const QStringList items = answerListItems(lists.value(path));
        if (!items.isEmpty()) {
            JSONValue::Array array;
            for (const QString &item : items)
                array.append(JSONValue(item));
            return JSONValue(array);
        }
    }
    return std::nullopt;
}

JSONObject TemplateInputAnswers::inputsPayload(const QList<TemplateInput> &inputs, const QString &prefix) const
{
    JSONObject payload;
    for (const TemplateInput &input : inputs) {
        const QString path = prefix.isEmpty() ? input.key : prefix + u'.' + input.key;
        if (const auto *group = std::get_if<TemplateInput::Group>(&input.kind)) {
            const JSONObject children = inputsPayload(group->inputs, path);
            if (!children.isEmpty())
                payload.insert(input.key, JSONValue(children));
        } else if (std::optional<JSONValue> value = payloadValue(input, path)) {
            payload.insert(input.key, std::move(*value));
        }
    }
    return payload;
}

void TemplateInputAnswers::fillDefaultAnswers(const QList<TemplateInput> &inputs, const QString &prefix)
{
    for (const TemplateInput &input : inputs) {
        const QString path = prefix.isEmpty() ? input.key : prefix + u'.' + input.key;
        if (const auto *group = std::get_if<TemplateInput::Group>(&input.kind)) {
            fillDefaultAnswers(group->inputs, path);
            continue;
        }
        if (!input.defaultValue)
            continue;
        const JSONValue &value = *input.defaultValue;
        if (value.kind() == JSONValue::Kind::String) {
            text.insert(path, value.asString());
        } else if (value.kind() == JSONValue::Kind::Number) {
            const std::optional<qint64> whole = value.exactInteger();
            text.insert(path, whole ? QString::number(*whole)
                                    : QLocale::c().toString(value.asDouble(), 'g', QLocale::FloatingPointShortest));
        }
    }
}

QString TemplateInputAnswers::Failure::message() const
{
    const char *context = "velko::TemplateInputAnswers";
    if (std::holds_alternative<Missing>(reason))
        //: A required field of a template's form was left empty.
        return QCoreApplication::translate(context, "Fill this in", "template.check.required");
    if (const auto *r = std::get_if<TooShort>(&reason))
        //: A text answer shorter than the template allows.
        return QCoreApplication::translate(context, "At least %Ln characters", "template.check.min_length",
                                           answerCountArgument(r->minimum));
    if (const auto *r = std::get_if<TooLong>(&reason))
        //: A text answer longer than the template allows.
        return QCoreApplication::translate(context, "At most %Ln characters", "template.check.max_length",
                                           answerCountArgument(r->maximum));
    if (const auto *r = std::get_if<NeedsAtLeast>(&reason))
        //: A list answer with fewer items than the template needs.
        return QCoreApplication::translate(context, "Add at least %Ln", "template.check.min_items",
                                           answerCountArgument(r->minimum));
    if (const auto *r = std::get_if<NeedsAtMost>(&reason))
        //: A list answer with more items than the template allows.
        return QCoreApplication::translate(context, "At most %Ln", "template.check.max_items",
                                           answerCountArgument(r->maximum));
    if (std::holds_alternative<NotANumber>(reason))
        //: A number field whose answer is not a number.
        return QCoreApplication::translate(context, "Enter a number", "template.check.number");
    if (const auto *r = std::get_if<BelowMinimum>(&reason)) {
        if (r->exclusive)
            //: A number at or below a bound it must exceed; %1 is the bound.
            return QCoreApplication::translate(context, "Must be more than %1", "template.check.exclusive_minimum")
                .arg(answerBoundText(r->minimum));
        //: A number below its smallest allowed value; %1 is that value.
        return QCoreApplication::translate(context, "At least %1", "template.check.minimum")
            .arg(answerBoundText(r->minimum));
    }
    if (const auto *r = std::get_if<AboveMaximum>(&reason))
        //: A number above its largest allowed value; %1 is that value.
        return QCoreApplication::translate(context, "At most %1", "template.check.maximum")
            .arg(answerBoundText(r->maximum));
    if (std::holds_alternative<NotOneOf>(reason))
        //: A choice answer that is none of the options.
        return QCoreApplication::translate(context, "Choose one of the options", "template.check.enum");
    //: A list item that is not a web address.
    return QCoreApplication::translate(context, "Not a web address", "template.check.uri");
}

QString TemplateInputAnswers::addressMessage(const QString &item)
{
    //: A list item that is not a web address; %1 is the item as typed.
    return QCoreApplication::translate("velko::TemplateInputAnswers", "Not a web address: %1",
                                       "template.check.uri_value")
        .arg(item);
}

Answers::ServerReasons TemplateInputAnswers::serverReasons(const std::optional<QString> &detail)
{
    ServerReasons reasons;
    const QString whole = detail.value_or(QString());
    for (const QString &piece : whole.split(QStringLiteral("; "))) {
        const QString part = piece.trimmed();
        if (part.isEmpty())
            continue;
        const qsizetype colon = part.indexOf(u':');
        if (part.startsWith(QStringLiteral("inputs.")) && colon >= 0) {
            // A colon inside "inputs." itself cannot occur: it holds none.
            reasons.byPath[part.mid(7, colon - 7)].append(part);
        } else {
            reasons.other.append(part);
        }
    }
    return reasons;
}

} // namespace velko
