#include "app/conversations/PendingToolCall.h"

#include "app/conversations/KeyedText.h"
#include "app/foundation/text/HumanizedIdentifier.h"
#include "sdk/core/JSONWriter.h"

#include <QtCore/QLocale>

#include <algorithm>
#include <exception>

namespace velko {

namespace {

constexpr char argumentTextContext[] = "ArgumentField";

struct LabelRow
{
    const char *key;
    KeyedText label;
};

const LabelRow labels[] = {
    {"to",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.to", "Approval detail: the name of a tool argument, `to`"),
      "To"}},
    {"cc",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.cc", "Approval detail: the name of a tool argument, `cc`"),
      "Copy"}},
    {"bcc",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.bcc", "Approval detail: the name of a tool argument, `bcc`"),
      "Hidden copy"}},
    {"subject",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.subject",
                         "Approval detail: the name of a tool argument, `subject`"),
      "Subject"}},
    {"body",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.body",
                         "Approval detail: the name of a tool argument, `body`"),
      "Text"}},
    {"text",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.text",
                         "Approval detail: the name of a tool argument, `text`"),
      "Text"}},
    {"message",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.message",
                         "Approval detail: the name of a tool argument, `message`"),
      "Message"}},
    {"url",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.url", "Approval detail: the name of a tool argument, `url`"),
      "Address"}},
    {"query",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.query",
                         "Approval detail: the name of a tool argument, `query`"),
      "Search for"}},
    {"path",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.path",
                         "Approval detail: the name of a tool argument, `path`"),
      "Path"}},
    {"file",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.file",
                         "Approval detail: the name of a tool argument, `file`"),
      "File"}},
    {"filename",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.filename",
                         "Approval detail: the name of a tool argument, `filename`"),
      "File name"}},
    {"title",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.title",
                         "Approval detail: the name of a tool argument, `title`"),
      "Title"}},
    {"name",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.name",
                         "Approval detail: the name of a tool argument, `name`"),
      "Name"}},
    {"content",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.content",
                         "Approval detail: the name of a tool argument, `content`"),
      "Content"}},
    {"amount",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.amount",
                         "Approval detail: the name of a tool argument, `amount`"),
      "Amount"}},
    {"recipient",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.recipient",
                         "Approval detail: the name of a tool argument, `recipient`"),
      "Recipient"}},
    {"button",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.button",
                         "Approval detail: the name of a tool argument, `button`"),
      "Button"}},
    {"command",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.command",
                         "Approval detail: the name of a tool argument, `command`"),
      "Command"}},
    {"channel",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.channel",
                         "Approval detail: the name of a tool argument, `channel`"),
      "Channel"}},
    {"description",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.description",
                         "Approval detail: the name of a tool argument, `description`"),
      "Description"}},
    {"prompt",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.prompt",
                         "Approval detail: the name of a tool argument, `prompt`"),
      "Request"}},
    {"agent_id",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.agent_id",
                         "Approval detail: the name of a tool argument, `agent_id`"),
      "Agent"}},
    {"container",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.container",
                         "Approval detail: the name of a tool argument, `container`"),
      "Service"}},
    {"level",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.level",
                         "Approval detail: the name of a tool argument, `level`"),
      "Level"}},
    {"tail",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.tail",
                         "Approval detail: the name of a tool argument, `tail`"),
      "Last lines"}},
    {"status",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.status",
                         "Approval detail: the name of a tool argument, `status`"),
      "Status"}},
    {"code",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.code",
                         "Approval detail: the name of a tool argument, `code`"),
      "Code"}},
    {"language",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.language",
                         "Approval detail: the name of a tool argument, `language`"),
      "Language"}},
    {"limit",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.limit",
                         "Approval detail: the name of a tool argument, `limit`"),
      "How many"}},
    {"email",
     {QT_TRANSLATE_NOOP3("ArgumentField", "approval.field.email",
                         "Approval detail: the name of a tool argument, `email`"),
      "Email"}},
};

// Compact JSON for showing a value: keys sorted, "/" left as it is; the
// empty text when the value cannot be written (a non-finite number).
QString compactText(const vrax::JSONValue &value)
{
    try {
        return QString::fromUtf8(vrax::writeJSON(value, vrax::JSONWriteOptions{.sortedKeys = true}));
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

QString ArgumentField::labelForKey(const QString &key)
{
    for (const LabelRow &row : labels) {
        if (key == QLatin1String(row.key))
            return row.label.text(argumentTextContext);
    }
    return humanizedIdentifier(key);
}

ArgumentField ArgumentField::make(const QString &key, const vrax::JSONValue &value)
{
    ArgumentField field{key, labelForKey(key), QString(), false};
    using Kind = vrax::JSONValue::Kind;
    switch (value.kind()) {
    case Kind::Bool:
        field.value = value.boolValue().value_or(false)
                          ? QCoreApplication::translate(argumentTextContext, "Yes", "Boolean value")
                          : QCoreApplication::translate(argumentTextContext, "No", "Boolean value");
        break;
    case Kind::Number:
        if (auto exact = value.exactInteger())
            field.value = QLocale().toString(*exact);
        else
            field.value = QLocale().toString(value.asDouble(), 'g', QLocale::FloatingPointShortest);
        break;
    case Kind::String:
        field.value = value.asString();
        break;
    case Kind::Array: {
        const auto &items = value.asArray();
        const bool allText = std::all_of(items.begin(), items.end(),
                                         [](const vrax::JSONValue &item) { return item.kind() == Kind::String; });
        if (allText) {
            QStringList texts;
            for (const auto &item : items)
                texts.append(item.asString());
            field.value = texts.join(QStringLiteral(", "));
        } else {
            field.value = compactText(value);
            field.isStructured = true;
        }
        break;
    }
    case Kind::Object:
        field.value = compactText(value);
        field.isStructured = true;
        break;
    case Kind::Null:
        field.value = QStringLiteral("—");
        break;
    }
    return field;
}

QString PendingToolCall::argumentsText(const vrax::JSONObject &arguments)
{
    if (arguments.isEmpty())
        return QString();
    return compactText(vrax::JSONValue(arguments));
}

std::optional<PendingToolCall> PendingToolCall::fromJSON(const vrax::JSONValue &json)
{
    if (json.kind() != vrax::JSONValue::Kind::Object)
        return std::nullopt;
    const vrax::JSONObject &object = json.asObject();
    const auto *id = object.find(QStringLiteral("id"));
    const auto *name = object.find(QStringLiteral("name"));
    if (!id || id->kind() != vrax::JSONValue::Kind::String || !name || name->kind() != vrax::JSONValue::Kind::String)
        return std::nullopt;

    PendingToolCall call;
    call.id = id->asString();
    call.name = name->asString();

    vrax::JSONObject args;
    if (const auto *a = object.find(QStringLiteral("args")); a && a->kind() == vrax::JSONValue::Kind::Object)
        args = a->asObject();
    call.arguments = argumentsText(args);
    QStringList keys = args.keys();
    std::sort(keys.begin(), keys.end());
    // A repeated key reads as its first value, once.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const QString &key : keys)
        call.fields.append(ArgumentField::make(key, *args.find(key)));

    if (const auto *o = object.find(QStringLiteral("options")); o && o->kind() == vrax::JSONValue::Kind::Array) {
        QList<QString> options;
        for (const auto &item : o->asArray()) {
            if (item.kind() == vrax::JSONValue::Kind::String)
                options.append(item.asString());
        }
        call.options = options;
    }
    if (const auto *k = object.find(QStringLiteral("kind")); k && k->kind() == vrax::JSONValue::Kind::String)
        call.kind = k->asString();
    return call;
}

size_t qHash(const ArgumentField &f, size_t seed) noexcept
{
    return qHashMulti(seed, f.key, f.label, f.value, f.isStructured);
}

size_t qHash(const PendingToolCall &c, size_t seed) noexcept
{
    size_t h = qHashMulti(seed, c.id, c.name, c.arguments, c.options.has_value(), c.kind.value_or(QString()),
                          c.kind.has_value());
    for (const auto &f : c.fields)
        h = qHash(f, h);
    if (c.options)
        for (const auto &o : *c.options)
            h = qHashMulti(h, o);
    return h;
}

} // namespace velko
