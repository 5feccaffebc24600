#pragma once

// What a person typed into a template's input form: checked against the
// template's inputs before anything is sent, each problem worded for its
// field, turned into the "inputs" object the platform receives, and the
// platform's own reasons sorted by field when it refuses them.
//
//   TemplateInputAnswers answers;
//   answers.text["delivery.channel"] = "email";
//   if (answers.failures(inputs).isEmpty())
//       body["inputs"] = vrax::JSONValue(answers.inputsPayload(inputs));
//
// A plain value; pure functions; any thread.

#include "app/company/TemplateInput.h"

#include "sdk/core/JSONValue.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <variant>

namespace velko {

struct TemplateInputAnswers
{
    struct Missing
    {
        friend bool operator==(const Missing &, const Missing &) = default;
    };
    struct TooShort
    {
        qint64 minimum;
        friend bool operator==(const TooShort &, const TooShort &) = default;
    };
    struct TooLong
    {
        qint64 maximum;
        friend bool operator==(const TooLong &, const TooLong &) = default;
    };
    struct NeedsAtLeast
    {
        qint64 minimum;
        friend bool operator==(const NeedsAtLeast &, const NeedsAtLeast &) = default;
    };
    struct NeedsAtMost
    {
        qint64 maximum;
        friend bool operator==(const NeedsAtMost &, const NeedsAtMost &) = default;
    };
    struct NotANumber
    {
        friend bool operator==(const NotANumber &, const NotANumber &) = default;
    };
    struct BelowMinimum
    {
        double minimum;
        bool exclusive;
        friend bool operator==(const BelowMinimum &, const BelowMinimum &) = default;
    };
    struct AboveMaximum
    {
        double maximum;
        bool exclusive;
        friend bool operator==(const AboveMaximum &, const AboveMaximum &) = default;
    };
    struct NotOneOf
    {
        QStringList allowed;
        friend bool operator==(const NotOneOf &, const NotOneOf &) = default;
    };
    struct NotAnAddress
    {
        friend bool operator==(const NotAnAddress &, const NotAnAddress &) = default;
    };

    // One problem of one input, addressed by the input's path.
    struct Failure
    {
        using Reason = std::variant<Missing, TooShort, TooLong, NeedsAtLeast, NeedsAtMost, NotANumber, BelowMinimum,
                                    AboveMaximum, NotOneOf, NotAnAddress>;
        QString key;
        Reason reason;

        // The text the field shows ("Fill this in", "At least 3 characters").
        QString message() const;
        friend bool operator==(const Failure &, const Failure &) = default;
    };

    struct ServerReasons
    {
        QHash<QString, QStringList> byPath;
        QStringList other;
        friend bool operator==(const ServerReasons &, const ServerReasons &) = default;
    };

    QHash<QString, QString> text;      // answers of text, number and choice inputs, as typed
    QHash<QString, QStringList> lists; // items of list inputs, as typed, blank ones included

    // Every failure, input by input in the inputs' order.
    QList<Failure> failures(const QList<TemplateInput> &inputs) const;
    // The failures of one input at `path`: at most one, or all of a group's children's.
    QList<Failure> fieldFailures(const TemplateInput &input, const QString &path) const;
    // The "inputs" object: nested by group, only inputs with a value.
    vrax::JSONObject inputsPayload(const QList<TemplateInput> &inputs, const QString &prefix = QString()) const;
    // The value one input (not a group) sends, or none.
    std::optional<vrax::JSONValue> payloadValue(const TemplateInput &input, const QString &path) const;
    // Stores the text and number defaults of the inputs (groups walked, their
    // children under "<group path>.<key>") in `text`; other defaults are
    // skipped. A number is written as the form reads it back ("1500", "0.25"),
    // never with the locale's group separators, which would fail its check.
    void fillDefaultAnswers(const QList<TemplateInput> &inputs, const QString &prefix = QString());

    // "Not a web address: " and the item.
    static QString addressMessage(const QString &item);
    // The platform's refusal detail cut at "; ": parts naming "inputs.<path>:" by path, the rest apart.
    static ServerReasons serverReasons(const std::optional<QString> &detail);
    // A finite decimal number ("12", "-0.5", "1e3"), trimmed of spaces and
    // tabs but not of line breaks; none for anything else ("nan", "inf",
    // hexadecimal, "1e400").
    static std::optional<double> readNumber(const QString &answer);
    // Whether the text is an address with a scheme and a host (any scheme).
    static bool isWebAddress(const QString &text);

    friend bool operator==(const TemplateInputAnswers &, const TemplateInputAnswers &) = default;
};

} // namespace velko
