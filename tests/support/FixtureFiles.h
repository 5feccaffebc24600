#pragma once

// Tests written as data: the JSON files under tests/<folder>/fixtures/, read
// from the source tree, one parameter of a parameterised test each.

#include "sdk/core/JSONValue.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <ostream>
#include <string>

namespace velko::test {

struct FixtureFile
{
    QString name;             // file name without ".json": "runs"
    vrax::JSONObject content; // the file's top-level object
    QString error;            // why the file did not read; empty when it did
};

// The tests folder of the source tree. Only this function knows where it is,
// so no other compiled file carries the checkout's path (a second checkout
// then reuses the compiler cache).
QString testsDirectory();

// Every fixture of a folder ("sdk/schema"), in name order. Never empty: a
// folder without fixtures gives one entry with an error, so the test fails
// rather than running nothing.
QList<FixtureFile> fixtureFiles(const QString &folder);

// The name gtest shows for one file: letters, digits and underscores.
std::string fixtureName(const FixtureFile &file);

inline void PrintTo(const FixtureFile &file, std::ostream *out)
{
    *out << file.name.toStdString();
}

// The array under `key` ("decode"), empty when the file has none.
vrax::JSONValue::Array fixtureCases(const FixtureFile &file, const QString &key);

} // namespace velko::test
