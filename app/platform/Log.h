#pragma once

// The application's diagnostic categories, all named "ai.velko.mac.<category>"
// and each defined once, here. Logs carry kinds, identifiers and lengths:
// never bodies, keys, codes, callback addresses with their query, or what the
// person typed.
//
//   qCInfo(velko::Log::files).noquote() << "upload finished" << velko::Log::escaped(fileId);

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace velko::Log {

// Decision centre, system notifier, workspace inbox, the in-process
// notification bus.
const QLoggingCategory &notifications();
// Activity feed, inbox and status streams, agent mascot.
const QLoggingCategory &streams();
// Agent directory and overview, agent memory.
const QLoggingCategory &agents();
// Attachments, file cache, file directory.
const QLoggingCategory &files();
// Company model, account and integration settings, the link guard.
const QLoggingCategory &settings();
// Background tasks that no model keeps (the task registry).
const QLoggingCategory &tasks();
// The preferences store and its file.
const QLoggingCategory &preferences();
// Sign-in, the credential store and the hand-over of "velko:" addresses.
const QLoggingCategory &auth();

// An identifier or name that came from outside (the platform, a notification)
// as it may stand in a log line: line breaks, other control and format
// characters and the backslash are written as escapes ("\n", "\u2028"), so
// such a value can never begin a line of its own or hide what follows it.
// Anything else is kept as it is.
QString escaped(QStringView text);

} // namespace velko::Log
