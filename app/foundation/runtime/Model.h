#pragma once

// velko::Model: the base of every application model.
//
// A model is a QObject without a parent, shared by std::shared_ptr and
// destroyed on its own (the main) thread: make it with makeModel<M>(...).
// Views redraw on its one changed() signal; hot paths add signals of their
// own. A model emits only once its state is complete:
//
//   void ConversationModel::apply(const Page &page)
//   {
//       velko::ChangeBatch batch(this);     // changes below emit once, at the end
//       m_entries.set(page.entries);
//       m_cursor.set(page.next);
//       m_loading.set(false);
//   }
//
// Its lifetime token is cancelled as it is destroyed: the weak tasks of the
// model (ModelTasks.h) end with it wherever their handles are kept.

#include "sdk/core/async/Cancellation.h"

#include <QtCore/QObject>
#include <QtCore/QThread>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace velko {

// Stores `value` in `field` unless it is equal already; true when it changed.
template <class T, class U>
bool setIfChanged(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

class Model : public QObject, public std::enable_shared_from_this<Model>
{
    Q_OBJECT

public:
    ~Model() override;
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    using Signal = void (Model::*)();

    // Emits changed() now, or once when the open batch ends.
    void notifyChanged() { notify(&Model::changed); }
    // The same for a signal of a derived model without arguments:
    // notify(static_cast<Model::Signal>(&ConversationModel::liveTextChanged)).
    void notify(Signal signal);
    // Runs `flush` now, or once when the open batch ends (one per `key`):
    // for notifiers that gather their own changes, like a map's keys.
    void whenComplete(const void *key, std::function<void()> flush);

    // Stores and calls notifyChanged() when `value` differs from `field`.
    template <class T, class U>
    bool setIfChanged(T &field, U &&value)
    {
        if (!velko::setIfChanged(field, std::forward<U>(value)))
            return false;
        notifyChanged();
        return true;
    }

    bool isBatching() const { return m_batchDepth > 0; }

    // Cancelled (and its tasks unwound) when the model is destroyed.
    vrax::CancellationToken lifetime() const { return m_lifetime.token(); }

signals:
    void changed();

protected:
    Model();

private:
    friend class ChangeBatch;
    void beginBatch() { ++m_batchDepth; }
    void endBatch();

    struct Deferred
    {
        Signal signal = nullptr;
        const void *key = nullptr;
        std::function<void()> flush;
    };
    int m_batchDepth = 0;
    std::vector<Deferred> m_deferred;
    vrax::CancellationSource m_lifetime;
};

// Coalesces the emissions of a model until it ends (nests). A signal is
// emitted once however often it was asked for, in the order first asked.
class ChangeBatch
{
public:
    explicit ChangeBatch(Model *model);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch &) = delete;
    ChangeBatch &operator=(const ChangeBatch &) = delete;

private:
    Model *m_model;
};

namespace detail {
void deleteModel(Model *model);
}

// Makes a model owned by std::shared_ptr. Whichever thread lets go of it
// last, the model is destroyed on its own thread.
template <class M, class... Args>
    requires std::is_base_of_v<Model, M> std::shared_ptr<M> makeModel(Args &&...args)
    {
        return std::shared_ptr<M>(new M(std::forward<Args>(args)...), [](M *m) { detail::deleteModel(m); });
    }

} // namespace velko
