#include "tests/support/FixtureFiles.h"

#include "sdk/core/JSONReader.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <exception>

namespace velko::test {

QString testsDirectory()
{
    return QStringLiteral(VELKO_TESTS_DIR);
}

QList<FixtureFile> fixtureFiles(const QString &folder)
{
    const QDir dir(testsDirectory() + u'/' + folder + QStringLiteral("/fixtures"));
    QList<FixtureFile> files;
    for (const QString &entry : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        FixtureFile file;
        file.name = entry.chopped(5);
        QFile in(dir.filePath(entry));
        if (!in.open(QIODevice::ReadOnly)) {
            file.error = in.errorString();
        } else {
            try {
                const vrax::JSONValue json = vrax::parseJSON(in.readAll());
                if (json.kind() == vrax::JSONValue::Kind::Object)
                    file.content = json.asObject();
                else
                    file.error = QStringLiteral("the file is not one JSON object");
            } catch (const std::exception &e) {
                file.error = QString::fromUtf8(e.what());
            }
        }
        files.append(file);
    }
    if (files.isEmpty())
        files.append({QStringLiteral("none"), {}, QStringLiteral("no fixtures in ") + dir.path()});
    return files;
}

std::string fixtureName(const FixtureFile &file)
{
    std::string name = file.name.toStdString();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

vrax::JSONValue::Array fixtureCases(const FixtureFile &file, const QString &key)
{
    const vrax::JSONValue *cases = file.content.find(key);
    return cases && cases->kind() == vrax::JSONValue::Kind::Array ? cases->asArray() : vrax::JSONValue::Array();
}

} // namespace velko::test
