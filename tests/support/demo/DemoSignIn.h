#pragma once

// The demo platform's sign-in: the e-mail code (any address; the code
// 123456 signs in as the person, with the demo key as their session key)
// and the person's two companies, so the company picker has a choice.

#include <QtCore/QString>

namespace velko::test {

class LoopbackServer;

// The code the demo's e-mail sign-in accepts.
QString demoEmailCode();

// Adds the routes; `key` is the one key the demo platform accepts.
void registerDemoSignIn(LoopbackServer &server, const QString &key);

} // namespace velko::test
