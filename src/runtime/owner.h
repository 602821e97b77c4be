// qx::Owner<T>: scoped ownership of one pointer, freed at scope exit through
// xmlFree (or a given free function such as xmlFreeDoc) unless released.
#ifndef QUARNIX_RUNTIME_OWNER_H
#define QUARNIX_RUNTIME_OWNER_H

#include <type_traits>
#include <utility>

#include "quarnix/runtime.h"

namespace qx {

template <typename T>
class Owner {
 public:
  using FreeFn = void (*)(std::remove_const_t<T>*);

  constexpr Owner() = default;
  // free_fn null means xmlFree, read at release time (the hook may change).
  explicit constexpr Owner(T* p, FreeFn free_fn = nullptr) : p_(p), free_(free_fn) {}
  ~Owner() { reset(); }

  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;
  Owner(Owner&& o) noexcept : p_(std::exchange(o.p_, nullptr)), free_(o.free_) {}
  Owner& operator=(Owner&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
      free_ = o.free_;
    }
    return *this;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  template <typename U = T>
  requires(!std::is_void_v<U>) U& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Gives up ownership: the caller now frees the pointer.
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }

  // Frees the held pointer (if any) and takes p.
  void reset(T* p = nullptr) {
    T* old = std::exchange(p_, p);
    if (old == nullptr) return;
    auto* mut = const_cast<std::remove_const_t<T>*>(old);
    if (free_ != nullptr) {
      free_(mut);
    } else {
      xmlFree(mut);
    }
  }

 private:
  T* p_ = nullptr;
  FreeFn free_ = nullptr;
};

}  // namespace qx

#endif  // QUARNIX_RUNTIME_OWNER_H
