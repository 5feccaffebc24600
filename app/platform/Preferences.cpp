#include "app/platform/Preferences.h"

#include "app/platform/Log.h"
#include "sdk/core/DecodingError.h"
#include "sdk/core/Formats.h"
#include "sdk/core/JSONReader.h"
#include "sdk/core/JSONWriter.h"
#include "sdk/core/async/SerialQueue.h"
#include "sdk/core/async/Task.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <cmath>
#include <exception>
#include <limits>

namespace velko {

using vrax::JSONObject;
using vrax::JSONValue;

namespace {

constexpr qint64 kFormat = 1;

// --- Values in memory: one representation per supported type ---------------

std::optional<QVariant> normalized(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QVariant(v.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QVariant(qint64(v.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return QVariant(qint64(u));
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return QVariant(d);
    }
    case QMetaType::QString:
        return v;
    case QMetaType::QByteArray:
        return v;
    case QMetaType::QStringList:
        return v;
    case QMetaType::QDateTime: {
        const QDateTime date = v.toDateTime();
        if (vrax::formatTimestamp(date).isEmpty())
            return std::nullopt;
        // Kept to the millisecond, as the file keeps it.
        return QVariant(date.toUTC());
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &e : v.toList()) {
            auto n = normalized(e);
            if (!n)
                return std::nullopt;
            out.append(*n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it) {
            auto n = normalized(it.value());
            if (!n)
                return std::nullopt;
            out.insert(it.key(), *n);
        }
        return QVariant(out);
    }
    default:
        return std::nullopt;
    }
}

// Same type and same value: QVariant's own == would take true for 1.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto it = x.begin(); it != x.end(); ++it) {
            auto other = y.find(it.key());
            if (other == y.end() || !same(it.value(), other.value()))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

// --- On disk: each value is an object with one member naming its type -------

JSONValue tagged(const char *tag, JSONValue v)
{
    return JSONObject{{QString::fromLatin1(tag), std::move(v)}};
}

JSONValue encode(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return tagged("bool", v.toBool());
    case QMetaType::LongLong:
        return tagged("int", qint64(v.toLongLong()));
    case QMetaType::Double:
        return tagged("double", JSONValue::fromDouble(v.toDouble()));
    case QMetaType::QString:
        return tagged("string", v.toString());
    case QMetaType::QByteArray:
        return tagged("bytes", QString::fromLatin1(v.toByteArray().toBase64()));
    case QMetaType::QDateTime:
        return tagged("date", vrax::formatTimestamp(v.toDateTime()));
    case QMetaType::QStringList: {
        JSONValue::Array list;
        for (const QString &s : v.toStringList())
            list.append(s);
        return tagged("strings", std::move(list));
    }
    case QMetaType::QVariantList: {
        JSONValue::Array list;
        for (const QVariant &e : v.toList())
            list.append(encode(e));
        return tagged("list", std::move(list));
    }
    case QMetaType::QVariantMap: {
        JSONObject map;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it)
            map.insert(it.key(), encode(it.value()));
        return tagged("map", std::move(map));
    }
    default:
        Q_UNREACHABLE();
    }
    return {};
}

struct Unreadable
{
    QString message;
};

[[noreturn]] void unreadable(const QString &message)
{
    throw Unreadable{message};
}

QVariant decode(const JSONValue &json, const QString &where)
{
    const auto object = json.objectValue();
    if (!object || object->size() != 1)
        unreadable(QStringLiteral("%1 is not a typed value").arg(where));
    const QString tag = object->begin().key();
    const JSONValue &v = object->begin().value();
    auto wrongType = [&]() -> QVariant { unreadable(QStringLiteral("%1 is not a valid %2").arg(where, tag)); };

    if (tag == u"bool") {
        if (auto b = v.boolValue())
            return *b;
        return wrongType();
    }
    if (tag == u"int") {
        if (auto i = v.exactInteger())
            return QVariant(qint64(*i));
        return wrongType();
    }
    if (tag == u"double") {
        // A number beyond a double's range reads as infinity, which no write
        // could encode again: it is as unreadable as any other wrong value.
        if (auto d = v.doubleValue(); d && std::isfinite(*d))
            return *d;
        return wrongType();
    }
    if (tag == u"string") {
        if (auto s = v.stringValue())
            return *s;
        return wrongType();
    }
    if (tag == u"bytes") {
        const auto s = v.stringValue();
        if (!s)
            return wrongType();
        auto bytes = QByteArray::fromBase64Encoding(s->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            return wrongType();
        return *bytes;
    }
    if (tag == u"date") {
        const auto s = v.stringValue();
        const auto date = s ? vrax::parseTimestamp(*s) : std::nullopt;
        if (!date)
            return wrongType();
        return date->toUTC();
    }
    if (tag == u"strings") {
        const auto list = v.arrayValue();
        if (!list)
            return wrongType();
        QStringList out;
        for (const JSONValue &e : *list) {
            const auto s = e.stringValue();
            if (!s)
                return wrongType();
            out.append(*s);
        }
        return out;
    }
    if (tag == u"list") {
        const auto list = v.arrayValue();
        if (!list)
            return wrongType();
        QVariantList out;
        for (qsizetype i = 0; i < list->size(); ++i)
            out.append(decode(list->at(i), where + u'.' + QString::number(i)));
        return out;
    }
    if (tag == u"map") {
        const auto map = v.objectValue();
        if (!map)
            return wrongType();
        QVariantMap out;
        for (const auto &member : *map)
            out.insert(member.key, decode(member.value, where + u'.' + member.key));
        return out;
    }
    unreadable(QStringLiteral("%1 has an unknown type \"%2\"").arg(where, tag));
}

QVariantMap decodeValues(const JSONValue &json, const QString &where)
{
    const auto object = json.objectValue();
    if (!object)
        unreadable(QStringLiteral("%1 is not an object").arg(where));
    QVariantMap out;
    for (const auto &member : *object)
        out.insert(member.key, decode(member.value, where + u'.' + member.key));
    return out;
}

JSONObject encodeValues(const QVariantMap &values)
{
    JSONObject out;
    for (auto it = values.begin(); it != values.end(); ++it)
        out.insert(it.key(), encode(it.value()));
    return out;
}

QByteArray encodeStore(const QVariantMap &values, const QHash<QString, QVariantMap> &scenes)
{
    JSONObject root;
    root.insert(QStringLiteral("format"), kFormat);
    root.insert(QStringLiteral("values"), encodeValues(values));
    JSONObject sceneObject;
    for (auto it = scenes.begin(); it != scenes.end(); ++it)
        sceneObject.insert(it.key(), encodeValues(it.value()));
    root.insert(QStringLiteral("scenes"), std::move(sceneObject));
    return vrax::writeJSON(root);
}

template <typename T>
std::optional<T> typed(const QVariant &v, QMetaType::Type type)
{
    if (v.metaType().id() != type)
        return std::nullopt;
    return v.value<T>();
}

} // namespace

// The storage and what it holds, shared with the writer thread's jobs.
struct Preferences::Writer
{
    explicit Writer(std::unique_ptr<PreferencesStorage> s) : storage(std::move(s)) {}

    // Encodes and writes one snapshot; on the writer thread or, at a flush,
    // on the store's thread once the writer thread is gone.
    std::optional<QString> write(quint64 serial, const QVariantMap &values, const QHash<QString, QVariantMap> &scenes)
    {
        std::optional<QString> error;
        try {
            error = storage->write(encodeStore(values, scenes));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        if (!error)
            written.store(serial);
        return error;
    }

    const std::unique_ptr<PreferencesStorage> storage;
    // The change count of the last snapshot written.
    std::atomic<quint64> written{0};
};

Preferences::Preferences(std::unique_ptr<PreferencesStorage> storage, QObject *parent)
    : QObject(parent), m_writer(std::make_shared<Writer>(std::move(storage)))
{
    load();
    m_writeTimer.setSingleShot(true);
    m_writeTimer.setInterval(kWriteIntervalMs);
    connect(&m_writeTimer, &QTimer::timeout, this, &Preferences::startWrite);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Preferences::flush);
}

Preferences::~Preferences()
{
    m_writeTimer.stop();
    m_writeTask = {};
    m_queue.reset();
    writeNow(false);
}

void Preferences::load()
{
    PreferencesStorage &storage = *m_writer->storage;
    const PreferencesStorage::Contents contents = storage.read();
    if (!contents.bytes) {
        if (contents.error.isEmpty())
            return; // nothing stored yet
        // Unreadable but maybe intact: never overwrite it.
        m_writable = false;
        m_loadProblem = Problem{QStringLiteral("The preferences file %1 cannot be read: %2; changes will not be saved.")
                                    .arg(storage.location(), contents.error),
                                {}};
        qCWarning(Log::preferences) << "preferences unreadable; not saving";
        return;
    }
    try {
        const JSONValue root = vrax::parseJSON(*contents.bytes);
        const auto top = root.objectValue();
        if (!top)
            unreadable(QStringLiteral("the file is not a JSON object"));
        const auto format = top->value(QStringLiteral("format"));
        if (!format || format->exactInteger() != kFormat)
            unreadable(QStringLiteral("the file has no known format number"));
        QVariantMap values;
        if (const auto v = top->value(QStringLiteral("values")))
            values = decodeValues(*v, QStringLiteral("values"));
        QHash<QString, QVariantMap> scenes;
        if (const auto sc = top->value(QStringLiteral("scenes"))) {
            const auto sceneObject = sc->objectValue();
            if (!sceneObject)
                unreadable(QStringLiteral("scenes is not an object"));
            for (const auto &scene : *sceneObject)
                scenes.insert(scene.key, decodeValues(scene.value, QStringLiteral("scenes.") + scene.key));
        }
        m_values = std::move(values);
        m_scenes = std::move(scenes);
    } catch (const vrax::DecodingError &e) {
        keepUnreadable(e.description());
    } catch (const Unreadable &e) {
        keepUnreadable(e.message);
    }
}

void Preferences::keepUnreadable(const QString &message)
{
    qCWarning(Log::preferences) << "preferences unreadable; setting them aside";
    if (const auto kept = m_writer->storage->setAside()) {
        m_loadProblem = Problem{
            QStringLiteral("The preferences file could not be read (%1). It was kept as %2 and defaults are used.")
                .arg(message, *kept),
            *kept};
    } else {
        m_writable = false;
        m_loadProblem = Problem{
            QStringLiteral("The preferences file could not be read (%1) nor moved aside; changes will not be saved.")
                .arg(message),
            {}};
    }
}

void Preferences::changed()
{
    ++m_serial;
    // Not restarted by later changes: a steady stream of them is still
    // written once per interval.
    if (!m_writeTimer.isActive())
        m_writeTimer.start();
}

void Preferences::startWrite()
{
    if (!m_writable) {
        writeNow(true);
        return;
    }
    if (!m_queue)
        m_queue = std::make_unique<vrax::SerialQueue>(QStringLiteral("ai.velko.preferences"));
    // Replacing the task stops waiting for the previous write: if it has not
    // started it never will, this newer snapshot takes its place.
    m_writeTask = vrax::spawn(writeInBackground(this, m_writer, m_serial, m_values, m_scenes));
}

vrax::Task<void> Preferences::writeInBackground(Preferences *self, std::shared_ptr<Writer> writer, quint64 serial,
                                                QVariantMap values, QHash<QString, QVariantMap> scenes)
{
    // `self` outlives this task: it owns the task's handle and ends the task
    // before it goes.
    auto job = [writer, serial, values, scenes]() { return writer->write(serial, values, scenes); };
    std::optional<QString> error = co_await self->m_queue->run(job);
    self->finishWrite(error, true);
}

void Preferences::flush()
{
    m_writeTimer.stop();
    m_writeTask = {};
    m_queue.reset(); // waits for the write in progress
    writeNow(true);
}

void Preferences::writeNow(bool report)
{
    if (m_writer->written.load() == m_serial)
        return;
    if (!m_writable) {
        m_writer->written.store(m_serial); // reported once per batch of changes
        finishWrite(QStringLiteral("The preferences file could not be read, so it is not overwritten."), report);
        return;
    }
    finishWrite(m_writer->write(m_serial, m_values, m_scenes), report);
}

void Preferences::finishWrite(const std::optional<QString> &error, bool report)
{
    if (!error) {
        m_writeError.reset();
        return;
    }
    m_writeError = *error;
    qCWarning(Log::preferences) << "preferences not saved";
    if (report)
        emit writeFailed(*error);
}

QStringList Preferences::keys() const
{
    return m_values.keys();
}

std::optional<bool> Preferences::boolValue(const QString &key) const
{
    return typed<bool>(value(key), QMetaType::Bool);
}

std::optional<qint64> Preferences::integerValue(const QString &key) const
{
    return typed<qint64>(value(key), QMetaType::LongLong);
}

std::optional<double> Preferences::doubleValue(const QString &key) const
{
    const QVariant v = value(key);
    if (v.metaType().id() == QMetaType::LongLong)
        return double(v.toLongLong());
    return typed<double>(v, QMetaType::Double);
}

std::optional<QString> Preferences::stringValue(const QString &key) const
{
    return typed<QString>(value(key), QMetaType::QString);
}

std::optional<QByteArray> Preferences::bytesValue(const QString &key) const
{
    return typed<QByteArray>(value(key), QMetaType::QByteArray);
}

std::optional<QDateTime> Preferences::dateValue(const QString &key) const
{
    return typed<QDateTime>(value(key), QMetaType::QDateTime);
}

std::optional<QStringList> Preferences::stringListValue(const QString &key) const
{
    return typed<QStringList>(value(key), QMetaType::QStringList);
}

std::optional<QVariantList> Preferences::listValue(const QString &key) const
{
    return typed<QVariantList>(value(key), QMetaType::QVariantList);
}

std::optional<QVariantMap> Preferences::mapValue(const QString &key) const
{
    return typed<QVariantMap>(value(key), QMetaType::QVariantMap);
}

bool Preferences::setValue(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        remove(key);
        return true;
    }
    const auto n = normalized(value);
    if (!n)
        return false;
    if (same(m_values.value(key), *n))
        return true;
    m_values.insert(key, *n);
    changed();
    emit valueChanged(key, *n);
    return true;
}

void Preferences::remove(const QString &key)
{
    if (!m_values.remove(key))
        return;
    changed();
    emit valueChanged(key, QVariant());
}

QVariant Preferences::sceneValue(const QString &sceneId, const QString &key) const
{
    return m_scenes.value(sceneId).value(key);
}

bool Preferences::setSceneValue(const QString &sceneId, const QString &key, const QVariant &value)
{
    std::optional<QVariant> n;
    if (value.isValid()) {
        n = normalized(value);
        if (!n)
            return false;
    }
    const QVariant stored = n.value_or(QVariant());
    if (same(sceneValue(sceneId, key), stored))
        return true;
    if (stored.isValid()) {
        m_scenes[sceneId].insert(key, stored);
    } else {
        auto it = m_scenes.find(sceneId);
        it->remove(key);
        if (it->isEmpty())
            m_scenes.erase(it);
    }
    changed();
    emit sceneValueChanged(sceneId, key, stored);
    return true;
}

void Preferences::removeScene(const QString &sceneId)
{
    const QVariantMap scene = m_scenes.take(sceneId);
    if (scene.isEmpty())
        return;
    changed();
    for (auto it = scene.begin(); it != scene.end(); ++it)
        emit sceneValueChanged(sceneId, it.key(), QVariant());
}

} // namespace velko
