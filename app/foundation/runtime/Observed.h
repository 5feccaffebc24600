#pragma once

// Observed<T>: a model field that tells only of real changes.
//
//   class SessionModel : public velko::Model {
//       velko::Observed<QString> m_title{this};
//       velko::Observed<QString> m_liveText{this, &SessionModel::liveTextChanged};   // a hot path
//   public:
//       const QString &title() const { return m_title; }
//       void rename(const QString &t) { m_title.set(t); }
//   };
//
// set() with a value equal to the stored one does nothing; a different one is
// stored and the owner emits changed() (or the field's own signal), at once
// or when the owner's open ChangeBatch ends.

#include "app/foundation/runtime/Model.h"

#include <type_traits>
#include <utility>

namespace velko {

template <class T>
class Observed
{
public:
    template <class M>
        requires std::is_base_of_v<Model, M>
    explicit Observed(M *owner, T initial = T()) : m_owner(owner), m_value(std::move(initial)) {}
    // Emits `signal` (a signal without arguments of the owner's class) in
    // place of changed().
    template <class M>
        requires std::is_base_of_v<Model, M> Observed(M *owner, void (M::*signal)(), T initial = T())
            : m_owner(owner), m_signal(static_cast<Model::Signal>(signal)), m_value(std::move(initial))
        {
        }
        Observed(const Observed &) = delete;
        Observed &operator=(const Observed &) = delete;

        const T &get() const
        {
            return m_value;
        }
        operator const T &() const
        {
            return m_value;
        }
        const T *operator->() const
        {
            return &m_value;
        }

        // True when the value changed (and the change was announced).
        template <class U>
        bool set(U &&value)
        {
            if (!setIfChanged(m_value, std::forward<U>(value)))
                return false;
            m_owner->notify(m_signal);
            return true;
        }

        // Changes the value in place through fn(T &) and announces it when it
        // differs afterwards (for containers: no copy out and back by the caller).
        template <class F>
        bool modify(F &&fn)
        {
            T before = m_value;
            std::forward<F>(fn)(m_value);
            if (before == m_value)
                return false;
            m_owner->notify(m_signal);
            return true;
        }

    private:
        Model *m_owner;
        Model::Signal m_signal = &Model::changed;
        T m_value;
};

} // namespace velko
