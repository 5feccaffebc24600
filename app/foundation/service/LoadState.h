#pragma once

// How far the loading of something shown on screen has come.
//
// LoadState<T> is what a model keeps for a list, record or page it fetches:
//
//   state = state.reloading();            // loading, still showing the old value
//   ...
//   state = LoadState<T>::loaded(value);  // or: state = state.failing(error);
//
// A reload and a failure keep the value that was shown before (carriedValue),
// so a view can keep showing a list under its error. LoadState has no
// equality of its own; compare by switching on it.
//
// PageLoadState carries no value (the loading of a paged list's next page)
// and compares failed states by AppError's equality.

#include "app/foundation/service/AppError.h"

#include <QtCore/QHash>

#include <optional>
#include <utility>
#include <variant>

namespace velko {

template <class T>
class LoadState
{
public:
    struct Loading
    {
        std::optional<T> previous;
    };
    struct Loaded
    {
        T value;
    };
    struct Failed
    {
        AppError error;
        std::optional<T> previous;
    };
    struct Idle
    {
    };
    using Variant = std::variant<Idle, Loading, Loaded, Failed>;

    LoadState() = default; // idle

    static LoadState idle() { return LoadState(); }
    static LoadState loading(std::optional<T> previous = std::nullopt)
    {
        return LoadState(Loading{std::move(previous)});
    }
    static LoadState loaded(T value) { return LoadState(Loaded{std::move(value)}); }
    static LoadState failed(AppError error, std::optional<T> previous = std::nullopt)
    {
        return LoadState(Failed{std::move(error), std::move(previous)});
    }

    bool isIdle() const { return std::holds_alternative<Idle>(m_state); }
    bool isLoading() const { return std::holds_alternative<Loading>(m_state); }
    bool isLoaded() const { return std::holds_alternative<Loaded>(m_state); }
    bool isFailed() const { return std::holds_alternative<Failed>(m_state); }

    // The value of a loaded state; null otherwise.
    const T *loadedValue() const
    {
        const Loaded *l = std::get_if<Loaded>(&m_state);
        return l ? &l->value : nullptr;
    }
    // The error of a failed state; null otherwise.
    const AppError *error() const
    {
        const Failed *f = std::get_if<Failed>(&m_state);
        return f ? &f->error : nullptr;
    }

    // What the state carries: a loaded value, the previous value of a
    // loading or failed state, nothing when idle.
    std::optional<T> carriedValue() const
    {
        if (const Loaded *l = std::get_if<Loaded>(&m_state))
            return l->value;
        if (const Loading *l = std::get_if<Loading>(&m_state))
            return l->previous;
        if (const Failed *f = std::get_if<Failed>(&m_state))
            return f->previous;
        return std::nullopt;
    }

    // The state a model sets when it starts a load from this one.
    LoadState reloading() const { return loading(carriedValue()); }
    // The state a model sets when the load under way (this state) failed.
    LoadState failing(AppError error) const { return failed(std::move(error), carriedValue()); }

    const Variant &state() const { return m_state; }

private:
    explicit LoadState(Variant state) : m_state(std::move(state)) {}

    Variant m_state;
};

// The state of one record in a model's map of states; one never requested is idle.
template <class Key, class T>
LoadState<T> loadStateFor(const QHash<Key, LoadState<T>> &states, const Key &key)
{
    const auto it = states.constFind(key);
    return it == states.constEnd() ? LoadState<T>() : it.value();
}

class PageLoadState
{
public:
    enum class Kind { failed, idle, loading };

    PageLoadState() = default; // idle

    static PageLoadState idle() { return PageLoadState(); }
    static PageLoadState loading() { return PageLoadState(Kind::loading); }
    static PageLoadState failed(AppError error) { return PageLoadState(std::move(error)); }

    Kind kind() const { return m_kind; }
    // The error of a failed state; null otherwise.
    const AppError *error() const { return m_error ? &*m_error : nullptr; }

    friend bool operator==(const PageLoadState &a, const PageLoadState &b)
    {
        if (a.m_kind != b.m_kind)
            return false;
        return a.m_kind != Kind::failed || *a.m_error == *b.m_error;
    }

private:
    explicit PageLoadState(Kind kind) : m_kind(kind) {}
    explicit PageLoadState(AppError error) : m_kind(Kind::failed), m_error(std::move(error)) {}

    Kind m_kind = Kind::idle;
    std::optional<AppError> m_error;
};

} // namespace velko
