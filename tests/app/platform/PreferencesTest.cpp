#include "app/platform/Preferences.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSize>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>

#include <cmath>
#include <limits>

using velko::Preferences;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config/preferences.json")); }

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
    struct Case {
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
         QVariantMap{{"a", QVariantList{true, QStringLiteral("x"), QByteArray("b")}},
                     {"b", QVariantHash{{"c", 2.5}}}},
         QVariantMap{{"a", QVariantList{true, QStringLiteral("x"), QByteArray("b")}},
                     {"b", QVariantMap{{"c", 2.5}}}}},
    };
    {
        Preferences prefs(path());
        EXPECT_FALSE(prefs.loadProblem());
        for (const auto &c : cases)
            ASSERT_TRUE(prefs.setValue(QString::fromUtf8(c.key), c.value)) << c.key;
        EXPECT_FALSE(prefs.writeError());
    }
    Preferences reopened(path());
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
        Preferences prefs(path());
        prefs.setValue(QStringLiteral("shared"), 1);
        prefs.setSceneValue(QStringLiteral("window-A"), QStringLiteral("sidebar"), true);
        prefs.setSceneValue(QStringLiteral("window-A"), QStringLiteral("selection"), QStringList{"c1"});
        prefs.setSceneValue(QStringLiteral("window-B"), QStringLiteral("sidebar"), false);
        prefs.setSceneValue(QStringLiteral("window-C"), QStringLiteral("sidebar"), true);
        prefs.removeScene(QStringLiteral("window-C"));
    }
    Preferences reopened(path());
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
    Preferences prefs(path());
    QSignalSpy changed(&prefs, &Preferences::valueChanged);
    QSignalSpy sceneChanged(&prefs, &Preferences::sceneValueChanged);

    prefs.setValue(QStringLiteral("flag"), 1);
    prefs.setValue(QStringLiteral("flag"), 1);       // equal: nothing
    prefs.setValue(QStringLiteral("flag"), qint64(1)); // same integer
    prefs.setValue(QStringLiteral("flag"), true);    // another type is a change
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
    Preferences prefs(path());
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
    Preferences prefs(path());
    EXPECT_EQ(prefs.boolValue(QStringLiteral("kept")), true);
    prefs.setValue(QStringLiteral("new"), QStringLiteral("x"));

    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the store itself is left in its folder.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("config"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")});
    EXPECT_EQ(Preferences(path()).stringValue(QStringLiteral("new")), QStringLiteral("x"));
}

TEST_F(PreferencesTest, AnUnreadableFileIsKeptAsideAndReported)
{
    const QByteArray corrupt[] = {
        "not json",
        R"({"format":1,"values":{"a":{"bool":true})",          // truncated
        R"([])",
        R"({"values":{}})",                                    // no format
        R"({"format":2,"values":{}})",                         // another format
        R"({"format":1,"values":{"a":{"bool":1}}})",           // wrong type under its tag
        R"({"format":1,"values":{"a":{"int":1.5}}})",
        R"({"format":1,"values":{"a":{"bytes":"***"}}})",
        R"({"format":1,"values":{"a":{"date":"2026-12-16"}}})",
        R"({"format":1,"values":{"a":{"colour":"red"}}})",     // unknown type
        R"({"format":1,"values":{"a":true}})",                 // untyped
        R"({"format":1,"values":{"a":{"list":[{"bool":true},"x"]}}})",
        R"({"format":1,"scenes":{"w":[]}})",
    };
    for (const QByteArray &bytes : corrupt) {
        SCOPED_TRACE(bytes.constData());
        writeFile(bytes);
        Preferences prefs(path());
        ASSERT_TRUE(prefs.loadProblem().has_value());
        EXPECT_FALSE(prefs.loadProblem()->message.isEmpty());
        const QString kept = prefs.loadProblem()->keptAs;
        ASSERT_FALSE(kept.isEmpty());
        EXPECT_EQ(readFile(kept), bytes);
        EXPECT_TRUE(prefs.keys().isEmpty());

        // The store goes on working, and the kept copy is left alone.
        EXPECT_TRUE(prefs.setValue(QStringLiteral("after"), 2));
        EXPECT_EQ(Preferences(path()).integerValue(QStringLiteral("after")), 2);
        EXPECT_EQ(readFile(kept), bytes);
        QFile::remove(kept);
    }
}

TEST_F(PreferencesTest, AFailedWriteIsReported)
{
    // The store's folder cannot be made: a file stands in its place.
    writeFile("");
    const QString blocked = path() + QStringLiteral("/inner/preferences.json");
    Preferences prefs(blocked);
    QSignalSpy failed(&prefs, &Preferences::writeFailed);
    EXPECT_TRUE(prefs.setValue(QStringLiteral("k"), 1));
    EXPECT_EQ(failed.size(), 1);
    ASSERT_TRUE(prefs.writeError().has_value());
    EXPECT_EQ(prefs.integerValue(QStringLiteral("k")), 1); // still applied for this session
}

TEST(PreferencesLocation, DefaultsToTheApplicationConfigFolder)
{
    EXPECT_TRUE(Preferences::defaultPath().endsWith(QStringLiteral("/preferences.json")));
    EXPECT_TRUE(Preferences::defaultPath().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)));
}
