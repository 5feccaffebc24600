#pragma once

#include "app/platform/PreferencesStorage.h"

#include <QtCore/QList>
#include <QtCore/QThread>

#include <memory>
#include <mutex>

namespace velko::test {

// Preferences kept in memory. The store writes from its own thread, so what
// the test reads goes through a lock. Share the state to look at it after the
// store (which owns the double) is gone.
class PreferencesStorageDouble : public velko::PreferencesStorage
{
public:
    struct State
    {
        std::mutex mutex;
        std::optional<QByteArray> stored;
        QString readError;
        bool canSetAside = true;
        std::optional<QString> failWrites; // every write fails with this
        QList<QByteArray> writes;
        QList<QThread *> writerThreads; // the thread of each write
        int setAsides = 0;

        qsizetype writeCount()
        {
            std::lock_guard lock(mutex);
            return writes.size();
        }
        std::optional<QByteArray> current()
        {
            std::lock_guard lock(mutex);
            return stored;
        }
    };

    explicit PreferencesStorageDouble(std::shared_ptr<State> state = std::make_shared<State>())
        : m_state(std::move(state))
    {
    }
    const std::shared_ptr<State> &state() const { return m_state; }

    QString location() const override { return QStringLiteral("memory"); }
    Contents read() override
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->readError.isEmpty())
            return {std::nullopt, m_state->readError};
        return {m_state->stored, {}};
    }
    std::optional<QString> setAside() override
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->canSetAside)
            return std::nullopt;
        ++m_state->setAsides;
        m_state->stored.reset();
        return QStringLiteral("memory.aside");
    }
    std::optional<QString> write(const QByteArray &bytes) override
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->failWrites)
            return m_state->failWrites;
        m_state->writes.append(bytes);
        m_state->writerThreads.append(QThread::currentThread());
        m_state->stored = bytes;
        return std::nullopt;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace velko::test
