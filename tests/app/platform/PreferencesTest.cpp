// The typed store: values and scenes across a reopen, change signals, and
// writes gathered and done off the main thread, over a real file and over a
// storage in memory.
#include "app/platform/Preferences.h"
#include "app/platform/linux/PreferencesFile.h"
#include "tests/support/doubles/PreferencesStorageDouble.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSize>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using velko::Preferences;
using velko::PreferencesFile;
using velko::test::PreferencesStorageDouble;

namespace {

class PreferencesTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config/preferences.json")); }
    std::unique_ptr<PreferencesFile> file() const { return std::make_unique<PreferencesFile>(path()); }

    void writeFile(const QByteArray &bytes)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString &p) const
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Same type and value, which QVariant's == does not check (true == 1).
void expectSame(const QVariant &actual, const QVariant &expected)
{
    ASSERT_EQ(actual.metaType(), expected.metaType()) << actual.typeName() << " vs " << expected.typeName();
    if (expected.metaType().id() == QMetaType::QVariantList) {
        const auto a = actual.toList(), e = expected.toList();
        ASSERT_EQ(a.size(), e.size());
        for (qsizetype i = 0; i < a.size(); ++i)
            expectSame(a[i], e[i]);
    } else if (expected.metaType().id() == QMetaType::QVariantMap) {
        const auto a = actual.toMap(), e = expected.toMap();
        ASSERT_EQ(a.keys(), e.keys());
        for (const QString &k : e.keys())
            expectSame(a[k], e[k]);
    } else {
        EXPECT_EQ(actual, expected);
    }
}

} // namespace

TEST_F(PreferencesTest, ValuesSurviveAReopenWithTheirTypes)
{
    const QDateTime when(QDate(2026, 12, 16), QTime(21, 48, 15, 123), Qt::OffsetFromUTC, 3600);
    struct Case
    {
        const char *key;
        QVariant value;
        QVariant readBack; // when stored in another form
    };
    const Case cases[] = {
        {"false", false, {}},
        {"true", true, {}},
        {"zero", 0, qint64(0)},
        {"big", qint64(9007199254740993), {}},
        {"negative", -5, qint64(-5)},
        {"unsigned", 7u, qint64(7)},
        {"whole double", 3.0, {}},
        {"fraction", 0.1, {}},
        {"empty text", QString(), QString()},
        {"text false", QStringLiteral("false"), {}},
        {"unicode \u00e9", QString::fromUtf8("caf\u00e9 \U0001F600"), {}},
        {"bytes", QByteArray("\0\xff\x01 x", 5), {}},
        {"empty bytes", QByteArray(""), {}},
        {"date", when, when.toUTC()},
        {"one string", QStringList{QStringLiteral("only")}, {}},
        {"one element", QVariantList{1}, QVariantList{qint64(1)}},
        {"empty list", QVariantList{}, {}},
        {"nested",
         QVariantMap{{"a", QVariantList{true, QStringLiteral("x"), QByteArray("b")}}, {"b", QVariantHash{{"c", 2.5}}}},
         QVariantMap{{"a", QVariantList{true, QStringLiteral("x"), QByteArray("b")}}, {"b", QVariantMap{{"c", 2.5}}}}},
    };
    {
        Preferences prefs(file());
        EXPECT_FALSE(prefs.loadProblem());
        for (const auto &c : cases)
            ASSERT_TRUE(prefs.setValue(QString::fromUtf8(c.key), c.value)) << c.key;
        EXPECT_FALSE(prefs.writeError());
    }
    Preferences reopened(file());
    EXPECT_FALSE(reopened.loadProblem());
    EXPECT_EQ(reopened.keys().size(), std::size(cases));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        expectSame(reopened.value(QString::fromUtf8(c.key)), c.readBack.isValid() ? c.readBack : c.value);
    }

    // Typed reads never convert between types (except an integer to a double).
    EXPECT_EQ(reopened.boolValue(QStringLiteral("false")), false);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("text false")), std::nullopt);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("false")), std::nullopt);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("big")), 9007199254740993LL);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("whole double")), std::nullopt);
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("negative")), -5.0);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("zero")), std::nullopt);
    EXPECT_EQ(reopened.stringListValue(QStringLiteral("one string")), QStringList{QStringLiteral("only")});
    EXPECT_EQ(reopened.stringValue(QStringLiteral("one string")), std::nullopt);
    EXPECT_EQ(reopened.bytesValue(QStringLiteral("bytes")), QByteArray("\0\xff\x01 x", 5));
    EXPECT_EQ(reopened.dateValue(QStringLiteral("date")), when);
    EXPECT_EQ(reopened.listValue(QStringLiteral("one element"))->size(), 1);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("missing")), std::nullopt);
}

TEST_F(PreferencesTest, ScenesAreStoredPerWindowInTheSameFile)
{
    {
        Preferences prefs(file());
        prefs.setValue(QStringLiteral("shared"), 1);
        prefs.setSceneValue(QStringLiteral("window-A"), QStringLiteral("sidebar"), true);
        prefs.setSceneValue(QStringLiteral("window-A"), QStringLiteral("selection"), QStringList{"c1"});
        prefs.setSceneValue(QStringLiteral("window-B"), QStringLiteral("sidebar"), false);
        prefs.setSceneValue(QStringLiteral("window-C"), QStringLiteral("sidebar"), true);
        prefs.removeScene(QStringLiteral("window-C"));
    }
    Preferences reopened(file());
    expectSame(reopened.sceneValue(QStringLiteral("window-A"), QStringLiteral("sidebar")), true);
    expectSame(reopened.sceneValue(QStringLiteral("window-A"), QStringLiteral("selection")), QStringList{"c1"});
    expectSame(reopened.sceneValue(QStringLiteral("window-B"), QStringLiteral("sidebar")), false);
    EXPECT_FALSE(reopened.sceneValue(QStringLiteral("window-C"), QStringLiteral("sidebar")).isValid());
    EXPECT_FALSE(reopened.contains(QStringLiteral("sidebar")));
    EXPECT_EQ(reopened.integerValue(QStringLiteral("shared")), 1);
    QStringList ids = reopened.sceneIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"window-A", "window-B"}));
}

TEST_F(PreferencesTest, ChangesAreSignalledPerKeyOnlyWhenTheyChangeSomething)
{
    Preferences prefs(file());
    QSignalSpy changed(&prefs, &Preferences::valueChanged);
    QSignalSpy sceneChanged(&prefs, &Preferences::sceneValueChanged);

    prefs.setValue(QStringLiteral("flag"), 1);
    prefs.setValue(QStringLiteral("flag"), 1);         // equal: nothing
    prefs.setValue(QStringLiteral("flag"), qint64(1)); // same integer
    prefs.setValue(QStringLiteral("flag"), true);      // another type is a change
    prefs.remove(QStringLiteral("flag"));
    prefs.remove(QStringLiteral("flag"));
    ASSERT_EQ(changed.size(), 3);
    EXPECT_EQ(changed[0][0].toString(), QStringLiteral("flag"));
    expectSame(changed[0][1].value<QVariant>(), qint64(1));
    expectSame(changed[1][1].value<QVariant>(), true);
    EXPECT_FALSE(changed[2][1].value<QVariant>().isValid());

    prefs.setSceneValue(QStringLiteral("w"), QStringLiteral("k"), QVariantList{1});
    prefs.setSceneValue(QStringLiteral("w"), QStringLiteral("k"), QVariantList{1});
    prefs.setSceneValue(QStringLiteral("w"), QStringLiteral("k"), QVariantList{true});
    prefs.removeScene(QStringLiteral("w"));
    ASSERT_EQ(sceneChanged.size(), 3);
    EXPECT_EQ(sceneChanged[2][0].toString(), QStringLiteral("w"));
    EXPECT_FALSE(sceneChanged[2][2].value<QVariant>().isValid());
    EXPECT_EQ(changed.size(), 3);
}

TEST_F(PreferencesTest, ValuesThatCannotBeStoredAreRefused)
{
    Preferences prefs(file());
    QSignalSpy changed(&prefs, &Preferences::valueChanged);
    const QVariant refused[] = {
        std::nan(""),
        std::numeric_limits<double>::infinity(),
        QDateTime(),
        QVariant::fromValue(static_cast<QObject *>(&prefs)),
        std::numeric_limits<quint64>::max(),
        QVariantList{1, std::nan("")},
        QVariantMap{{"a", QVariant::fromValue(QSize(1, 2))}},
    };
    for (const QVariant &v : refused) {
        SCOPED_TRACE(v.typeName());
        EXPECT_FALSE(prefs.setValue(QStringLiteral("k"), v));
        EXPECT_FALSE(prefs.setSceneValue(QStringLiteral("w"), QStringLiteral("k"), v));
    }
    EXPECT_EQ(changed.size(), 0);
    EXPECT_FALSE(prefs.contains(QStringLiteral("k")));
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(PreferencesTest, TheFileIsOwnerOnly)
{
    writeFile(R"({"format":1,"values":{"kept":{"bool":true}}})");
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ReadOther);
    Preferences prefs(file());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("kept")), true);
    prefs.setValue(QStringLiteral("new"), QStringLiteral("x"));
    prefs.flush();

    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the store itself is left in its folder.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")});
    EXPECT_EQ(Preferences(file()).stringValue(QStringLiteral("new")), QStringLiteral("x"));
}

TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndReported)
{
    const QByteArray corrupt[] = {
        "not json",
        R"({"format":1,"values":{"a":{"bool":true})", // truncated
        R"([])",
        R"({"values":{}})",                          // no format
        R"({"format":2,"values":{}})",               // another format
        R"({"format":1,"values":{"a":{"bool":1}}})", // wrong type under its tag
        R"({"format":1,"values":{"a":{"int":1.5}}})",
        R"({"format":1,"values":{"a":{"bytes":"***"}}})",
        R"({"format":1,"values":{"a":{"date":"2026-12-16"}}})",
        R"({"format":1,"values":{"a":{"colour":"red"}}})", // unknown type
        R"({"format":1,"values":{"a":true}})",             // untyped
        R"({"format":1,"values":{"a":{"list":[{"bool":true},"x"]}}})",
        R"({"format":1,"scenes":{"w":[]}})",
        R"({"format":1,"values":{"a":{"double":1e400}}})", // beyond a double: infinity, which never writes
        R"({"format":1,"scenes":{"w":{"a":{"list":[{"double":-1e999}]}}}})",
    };
    for (const QByteArray &bytes : corrupt) {
        SCOPED_TRACE(bytes.constData());
        writeFile(bytes);
        Preferences prefs(file());
        ASSERT_TRUE(prefs.loadProblem().has_value());
        EXPECT_FALSE(prefs.loadProblem()->message.isEmpty());
        const QString kept = prefs.loadProblem()->keptAs;
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(readFile(kept), bytes);
        EXPECT_TRUE(prefs.keys().isEmpty());

        // The store goes on working, and the kept copy is left alone.
        EXPECT_TRUE(prefs.setValue(QStringLiteral("after"), 2));
        prefs.flush();
        EXPECT_EQ(Preferences(file()).integerValue(QStringLiteral("after")), 2);
        EXPECT_EQ(readFile(kept), bytes);
        QFile::remove(kept);
    }
}

TEST_F(PreferencesTest, AFailedWriteIsReportedAndTheNextGoodOneClearsIt)
{
    // The store's folder cannot be made: a file stands in its place.
    writeFile("");
    const QString blocked = path() + QStringLiteral("/inner/preferences.json");
    Preferences prefs(std::make_unique<PreferencesFile>(blocked));
    QSignalSpy failed(&prefs, &Preferences::writeFailed);
    EXPECT_TRUE(prefs.setValue(QStringLiteral("k"), 1));
    ASSERT_TRUE(failed.wait(5000));
    ASSERT_TRUE(prefs.writeError().has_value());
    EXPECT_TRUE(prefs.writeError()->contains(QStringLiteral("Cannot create the folder")));
    EXPECT_EQ(prefs.integerValue(QStringLiteral("k")), 1); // still applied for this session

    auto state = std::make_shared<PreferencesStorageDouble::State>();
    state->failWrites = QStringLiteral("disk full");
    Preferences inMemory(std::make_unique<PreferencesStorageDouble>(state));
    QSignalSpy memoryFailed(&inMemory, &Preferences::writeFailed);
    inMemory.setValue(QStringLiteral("k"), 1);
    ASSERT_TRUE(memoryFailed.wait(5000));
    EXPECT_EQ(inMemory.writeError(), QStringLiteral("disk full"));
    {
        std::lock_guard lock(state->mutex);
        state->failWrites.reset();
    }
    inMemory.setValue(QStringLiteral("k"), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->writeCount() == 1; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !inMemory.writeError(); }, 5000));
}

TEST_F(PreferencesTest, ManyChangesAreWrittenTogetherOffTheMainThread)
{
    auto state = std::make_shared<PreferencesStorageDouble::State>();
    Preferences prefs(std::make_unique<PreferencesStorageDouble>(state));
    prefs.setValue(QStringLiteral("width"), 1);
    EXPECT_EQ(state->writeCount(), 0); // nothing written on the spot
    // A slider dragged: a hundred values, some in separate turns of the event loop.
    for (int i = 1; i <= 100; ++i) {
        prefs.setValue(QStringLiteral("width"), i);
        prefs.setSceneValue(QStringLiteral("w"), QStringLiteral("width"), i);
        if (i % 25 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->writeCount() >= 1; }, 5000));
    QTest::qWait(3 * Preferences::kWriteIntervalMs); // nothing more is due
    const qsizetype afterDrag = state->writeCount();
    EXPECT_LE(afterDrag, 2); // one write, two if the machine stalled mid-drag
    {
        std::lock_guard lock(state->mutex);
        EXPECT_NE(state->writerThreads.value(0), QThread::currentThread());
    }

    prefs.setValue(QStringLiteral("height"), 7);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->writeCount() == afterDrag + 1; }, 5000));

    // What was written is the last state, and a store over it reads it back.
    Preferences reopened(std::make_unique<PreferencesStorageDouble>(state));
    EXPECT_EQ(reopened.integerValue(QStringLiteral("width")), 100);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("height")), 7);
    EXPECT_EQ(reopened.sceneValue(QStringLiteral("w"), QStringLiteral("width")), QVariant(qint64(100)));
}

TEST_F(PreferencesTest, TheLastChangeIsWrittenWhenTheStoreGoesAway)
{
    // Over a real file: no turn of the event loop between the change and the end.
    {
        Preferences prefs(file());
        prefs.setValue(QStringLiteral("last"), QStringLiteral("kept"));
    }
    EXPECT_EQ(Preferences(file()).stringValue(QStringLiteral("last")), QStringLiteral("kept"));

    // A write in progress, then another change, then the end: the last one wins.
    auto state = std::make_shared<PreferencesStorageDouble::State>();
    {
        Preferences prefs(std::make_unique<PreferencesStorageDouble>(state));
        prefs.setValue(QStringLiteral("k"), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return state->writeCount() == 1; }, 5000));
        prefs.setValue(QStringLiteral("k"), 2);
        prefs.setValue(QStringLiteral("k"), 3);
    }
    EXPECT_EQ(state->writeCount(), 2);
    EXPECT_EQ(Preferences(std::make_unique<PreferencesStorageDouble>(state)).integerValue(QStringLiteral("k")), 3);

    // flush() writes at once; with nothing changed since, it writes nothing.
    Preferences prefs(std::make_unique<PreferencesStorageDouble>(state));
    prefs.setValue(QStringLiteral("k"), 4);
    prefs.flush();
    EXPECT_EQ(state->writeCount(), 3);
    prefs.flush();
    QTest::qWait(2 * Preferences::kWriteIntervalMs);
    EXPECT_EQ(state->writeCount(), 3);
}

TEST_F(PreferencesTest, ContentsThatCannotBeSetAsideAreNeverOverwritten)
{
    auto state = std::make_shared<PreferencesStorageDouble::State>();
    state->stored = QByteArray("not json");
    state->canSetAside = false;
    {
        Preferences prefs(std::make_unique<PreferencesStorageDouble>(state));
        ASSERT_TRUE(prefs.loadProblem().has_value());
        EXPECT_TRUE(prefs.loadProblem()->keptAs.isEmpty());
        QSignalSpy failed(&prefs, &Preferences::writeFailed);
        prefs.setValue(QStringLiteral("k"), 1);
        ASSERT_TRUE(failed.wait(5000));
    }
    EXPECT_EQ(state->writeCount(), 0);
    EXPECT_EQ(state->current(), QByteArray("not json"));

    // Contents that cannot even be read are left alone too.
    auto unreadable = std::make_shared<PreferencesStorageDouble::State>();
    unreadable->readError = QStringLiteral("permission denied");
    {
        Preferences prefs(std::make_unique<PreferencesStorageDouble>(unreadable));
        ASSERT_TRUE(prefs.loadProblem().has_value());
        EXPECT_TRUE(prefs.loadProblem()->message.contains(QStringLiteral("permission denied")));
        prefs.setValue(QStringLiteral("k"), 1);
    }
    EXPECT_EQ(unreadable->writeCount(), 0);
}

TEST(PreferencesFile, DefaultsToTheApplicationConfigFolder)
{
    EXPECT_TRUE(PreferencesFile::defaultPath().endsWith(QStringLiteral("/preferences.json")));
    EXPECT_TRUE(
        PreferencesFile::defaultPath().startsWith(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}
