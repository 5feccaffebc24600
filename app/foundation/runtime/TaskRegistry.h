#pragma once

// TaskRegistry: the one owner of tasks that no model keeps, such as a write
// that must finish after the sheet that started it has closed. The root model
// owns it and hands it to whoever needs it; at quit, destroying it cancels what
// is left and unwinds it on the spot.
//
//   registry.spawn(saveSettings(client, values));
//   registry.adopt(std::move(m_save));                 // a model lets go of a running task
//
// A task leaves the registry when it ends; an error it ends with is logged
// (its kind, never its content). Main thread only.

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QtGlobal>

#include <functional>
#include <map>
#include <memory>

namespace velko {

class TaskRegistry
{
public:
    TaskRegistry();
    ~TaskRegistry();
    TaskRegistry(const TaskRegistry &) = delete;
    TaskRegistry &operator=(const TaskRegistry &) = delete;

    template <class T>
    void spawn(vrax::Task<T> task)
    {
        adopt(vrax::spawn(std::move(task)));
    }

    template <class T>
    void adopt(vrax::TaskHandle<T> handle)
    {
        if (!handle.isValid() || handle.isDone())
            return;
        auto holder = std::make_shared<vrax::TaskHandle<T>>(std::move(handle));
        const auto id = add(Entry{[holder]() { holder->cancel(); }, [holder]() { reportEnd(*holder); }});
        holder->onDone([this, id]() { finished(id); });
        // The holder lives in the entry; the callback above is forgotten with it.
    }

    int count() const { return int(m_entries.size()); }
    // Cancels every task; each leaves once it has unwound (from the event loop).
    void cancelAll();

private:
    struct Entry
    {
        std::function<void()> cancel;
        std::function<void()> reportEnd;
    };
    quint64 add(Entry entry);
    void finished(quint64 id);
    template <class T>
    static void reportEnd(vrax::TaskHandle<T> &handle)
    {
        try {
            handle.takeResult();
        } catch (const vrax::CancellationError &) {
        } catch (...) {
            logFailure(std::current_exception());
        }
    }
    static void logFailure(std::exception_ptr error);

    std::map<quint64, Entry> m_entries;
    quint64 m_nextId = 0;
    bool m_closing = false;
};

} // namespace velko
