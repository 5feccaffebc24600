#pragma once

// Tasks a model keeps. Two forms, both returning a handle that the model
// stores in a field (assigning a new one cancels the old; destroying the
// model cancels and unwinds it):
//
//   class ConversationModel : public velko::Model {
//       vrax::TaskHandle<> m_load;
//       static vrax::Task<> load(velko::WeakModel<ConversationModel> self, Generation::Ticket t, QString id);
//   public:
//       void reload() { m_load = velko::spawnWeak(this, &load, m_generation.advance(), m_id); }
//   };
//
//   vrax::Task<> ConversationModel::load(velko::WeakModel<ConversationModel> self, Generation::Ticket t, QString id)
//   {
//       auto page = co_await fetch(id);
//       auto model = self.lock();                   // after every co_await
//       if (!model || !model->m_generation.isCurrent(t))
//           co_return;
//       model->apply(page);
//   }
//
// - spawnWeak: the task holds the model weakly. It takes it again after every
//   co_await (lock(), or require(), which ends the task as cancelled when the
//   model is gone) and never keeps the strong pointer across a co_await. The
//   task is also cancelled, and unwound on the spot, when the model is
//   destroyed, wherever its handle is kept.
// - spawnStrong: the task holds the model strongly and keeps it alive until it
//   ends: a delivery that must finish. The model cancels it in its teardown,
//   or hands it to the TaskRegistry when it must outlive every view of it.
// - The body is a function or a lambda without captures (a capture dies with
//   the lambda, before the task runs): it gets what it needs as parameters.
//   The arguments are stored in the task, so the body may take them by
//   reference.

#include "app/foundation/runtime/Model.h"
#include "sdk/core/async/TaskHandle.h"

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace velko {

// A weak reference to a model, for its tasks.
template <class M>
class WeakModel
{
public:
    WeakModel() = default;
    explicit WeakModel(std::weak_ptr<Model> weak) : m_weak(std::move(weak)) {}

    // The model, or null once it is gone (or going: its destructor is running).
    std::shared_ptr<M> lock() const { return std::static_pointer_cast<M>(m_weak.lock()); }
    // The model; once it is gone, ends the task with CancellationError.
    std::shared_ptr<M> require() const
    {
        auto m = lock();
        if (!m)
            throw vrax::CancellationError();
        return m;
    }
    bool isGone() const { return m_weak.expired(); }

private:
    std::weak_ptr<Model> m_weak;
};

namespace detail {

template <class Fn>
concept CapturelessCallable = std::is_pointer_v<std::decay_t<Fn>> || std::is_empty_v<std::decay_t<Fn>>;

template <class M>
std::shared_ptr<M> sharedModel(M *self)
{
    static_assert(std::is_base_of_v<Model, M>, "tasks are kept by models (velko::Model)");
    auto base = self->weak_from_this().lock();
    if (!base)
        throw std::logic_error("a model's tasks need the model to be owned by a shared_ptr (makeModel)");
    return std::static_pointer_cast<M>(base);
}

template <class R, class Self, class Fn, class... Args>
vrax::Task<R> runModelTask(Self self, Fn fn, Args... args)
{
    // `args` live in this frame for as long as the body runs.
    co_return co_await fn(self, args...);
}

} // namespace detail

template <class M, class Fn, class... Args>
    requires detail::CapturelessCallable<Fn>
[[nodiscard]] auto spawnWeak(M *self, Fn fn, Args &&...args)
{
    using TaskType = std::invoke_result_t<Fn &, WeakModel<M> &, std::decay_t<Args> &...>;
    using R = typename TaskType::value_type;
    auto model = detail::sharedModel(self);
    WeakModel<M> weak(std::weak_ptr<Model>(std::static_pointer_cast<Model>(model)));
    const auto lifetime = model->lifetime();
    model.reset(); // the task must not hold it
    return vrax::spawnLinked(detail::runModelTask<R, WeakModel<M>, std::decay_t<Fn>, std::decay_t<Args>...>(
                                 std::move(weak), fn, std::forward<Args>(args)...),
                             lifetime);
}

template <class M, class Fn, class... Args>
    requires detail::CapturelessCallable<Fn>
[[nodiscard]] auto spawnStrong(M *self, Fn fn, Args &&...args)
{
    using TaskType = std::invoke_result_t<Fn &, std::shared_ptr<M> &, std::decay_t<Args> &...>;
    using R = typename TaskType::value_type;
    auto model = detail::sharedModel(self);
    return vrax::spawn(detail::runModelTask<R, std::shared_ptr<M>, std::decay_t<Fn>, std::decay_t<Args>...>(
        std::move(model), fn, std::forward<Args>(args)...));
}

} // namespace velko
