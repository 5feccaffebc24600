#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

namespace velko {

// Where the preferences' bytes live. read() and setAside() are called while
// the store opens; write() later, from the store's writer thread or, at a
// flush, from the store's own thread, never two calls at once.
class PreferencesStorage
{
public:
    struct Contents
    {
        // What was stored; none when nothing was stored yet or it could not
        // be read (then `error` says why).
        std::optional<QByteArray> bytes;
        QString error;
    };

    virtual ~PreferencesStorage() = default;

    // The place, as the person would look for it in a message.
    virtual QString location() const = 0;
    virtual Contents read() = 0;
    // Moves contents the store cannot read out of the way, so that no later
    // write destroys them: where they were kept, or none when they could not
    // be moved.
    virtual std::optional<QString> setAside() = 0;
    // Replaces the stored bytes as a whole (a reader never sees half of
    // them): none on success, else why it failed.
    virtual std::optional<QString> write(const QByteArray &bytes) = 0;
};

} // namespace velko
