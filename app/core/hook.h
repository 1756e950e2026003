#pragma once

#include <functional>
#include <type_traits>
#include <utility>

// A call from a subsystem into one built later. The calling service declares the hook next to its own
// code (a member of its `Hooks`); the later subsystem installs it from its own start-up step and
// removes it when it goes. Until then a call does nothing and gives a default value; a hook that
// returns a task is asked `installed()` first, since there is no default task to await.
template<typename Signature>
class Hook;

template<typename R, typename... Args>
class Hook<R(Args...)> {
public:
    void install(std::function<R(Args...)> call) { _call = std::move(call); }
    void remove() { _call = nullptr; }
    bool installed() const { return bool(_call); }

    R operator()(Args... args) const
    {
        if (_call)
            return _call(std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

private:
    std::function<R(Args...)> _call;
};
