// A non-owning reference to a callable, for callbacks that do not outlive the call.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace jorvane::utils {

template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept {  // NOLINT: implicit by design
    using Callee = std::remove_reference_t<F>;
    using Pointee = std::remove_pointer_t<std::remove_cv_t<Callee>>;
    if constexpr (std::is_function_v<Callee> || std::is_function_v<Pointee>) {
      // A function's address is no object pointer: keep it as a function
      // pointer, which also survives the temporary pointer that `&fn` makes.
      Pointee* fn = f;
      target_.function = reinterpret_cast<void (*)()>(fn);
      call_ = [](Target t, Args... args) -> R {
        return invoke(*reinterpret_cast<Pointee*>(t.function), std::forward<Args>(args)...);
      };
    } else {
      target_.object = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](Target t, Args... args) -> R {
        return invoke(*static_cast<Callee*>(t.object), std::forward<Args>(args)...);
      };
    }
  }

  R operator()(Args... args) const { return call_(target_, std::forward<Args>(args)...); }

 private:
  union Target {
    void* object;
    void (*function)();
  };

  // A void signature discards whatever the callee returns.
  template <class G>
  static R invoke(G& g, Args&&... args) {
    if constexpr (std::is_void_v<R>) {
      g(std::forward<Args>(args)...);
    } else {
      return g(std::forward<Args>(args)...);
    }
  }

  Target target_;
  R (*call_)(Target, Args...);
};

}  // namespace jorvane::utils
