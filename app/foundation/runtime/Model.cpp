#include "app/foundation/runtime/Model.h"

#include "sdk/core/async/TaskHandle.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

namespace velko {

Model::Model() = default;

Model::~Model()
{
    // Weak tasks still running for this model end here; they can no longer
    // lock it, so their unwinding never reaches it.
    vrax::cancelAndUnwind(m_lifetime);
}

void Model::notify(Signal signal)
{
    if (m_batchDepth == 0) {
        (this->*signal)();
        return;
    }
    for (const auto &d : m_deferred)
        if (d.signal == signal)
            return;
    m_deferred.push_back(Deferred{signal, nullptr, {}});
}

void Model::whenComplete(const void *key, std::function<void()> flush)
{
    if (m_batchDepth == 0) {
        flush();
        return;
    }
    for (const auto &d : m_deferred)
        if (!d.signal && d.key == key)
            return;
    m_deferred.push_back(Deferred{nullptr, key, std::move(flush)});
}

void Model::endBatch()
{
    if (--m_batchDepth > 0)
        return;
    // Slots run with the batch closed: what they change emits at once.
    auto deferred = std::move(m_deferred);
    m_deferred.clear();
    QPointer<Model> alive(this);
    for (auto &d : deferred) {
        if (!alive)
            return;
        if (d.signal)
            (this->*d.signal)();
        else if (d.flush)
            d.flush();
    }
}

ChangeBatch::ChangeBatch(Model *model) : m_model(model)
{
    m_model->beginBatch();
}

ChangeBatch::~ChangeBatch()
{
    m_model->endBatch();
}

namespace detail {

void deleteModel(Model *model)
{
    if (!model)
        return;
    QThread *home = model->thread();
    if (home == QThread::currentThread() || !home || home->isFinished()) {
        delete model;
        return;
    }
    // Let go of on another thread (a worker finished with it): destroy it at
    // home, where its views and tasks live.
    QMetaObject::invokeMethod(
        model, [model]() { delete model; }, Qt::QueuedConnection);
}

} // namespace detail

} // namespace velko
