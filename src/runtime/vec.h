// qx::Vec<T>: growable array of trivially copyable elements over the memory
// hooks. Failure (out of memory, or growth past the array's maximum) is
// reported by return value and leaves the contents intact.
#ifndef QUARNIX_RUNTIME_VEC_H
#define QUARNIX_RUNTIME_VEC_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "quarnix/runtime.h"

namespace qx {

template <typename T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>, "qx::Vec holds trivially copyable elements");

 public:
  // Room for this many elements at the first allocation.
  static constexpr size_t kDefaultInitial = 4;
  // No array grows past this many elements unless asked (int lengths in the
  // interface); never more than the address space can count in bytes.
  static constexpr size_t kHardMax = SIZE_MAX / sizeof(T);
  static constexpr size_t kDefaultMax = size_t{INT_MAX} < kHardMax ? size_t{INT_MAX} : kHardMax;

  constexpr Vec() = default;
  // max_items: growth beyond it fails like an allocation failure.
  explicit constexpr Vec(size_t max_items, size_t initial = kDefaultInitial)
      : max_(max_items < kHardMax ? max_items : kHardMax), initial_(initial > 0 ? initial : 1) {}
  ~Vec() { reset(); }

  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  Vec(Vec&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        cap_(std::exchange(o.cap_, 0)),
        max_(o.max_),
        initial_(o.initial_) {}
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      cap_ = std::exchange(o.cap_, 0);
      max_ = o.max_;
      initial_ = o.initial_;
    }
    return *this;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  size_t max_items() const { return max_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  // Makes room for at least n elements, growing by the usual steps.
  [[nodiscard]] bool reserve(size_t n) {
    if (n <= cap_) return true;
    if (n > max_) return false;
    size_t want = cap_ == 0 ? initial_ : cap_ + (cap_ + 1) / 2;
    if (want > max_) want = max_;
    if (want < n) want = n;
    void* mem =
        data_ == nullptr ? xmlMalloc(want * sizeof(T)) : xmlRealloc(data_, want * sizeof(T));
    if (mem == nullptr) return false;
    data_ = static_cast<T*>(mem);
    cap_ = want;
    return true;
  }

  // Appends v (which may be an element of this array).
  [[nodiscard]] bool push(const T& v) {
    if (size_ == cap_) {
      T copy = v;
      if (!reserve(size_ + 1)) return false;
      data_[size_++] = copy;
      return true;
    }
    data_[size_++] = v;
    return true;
  }

  // Appends n elements from items (not from this array).
  [[nodiscard]] bool append(const T* items, size_t n) {
    if (n == 0) return true;
    if (n > max_ - size_ || !reserve(size_ + n)) return false;
    std::memcpy(static_cast<void*>(data_ + size_), items, n * sizeof(T));
    size_ += n;
    return true;
  }

  // Inserts v before position pos (pos <= size()).
  [[nodiscard]] bool insert(size_t pos, const T& v) {
    T copy = v;
    if (!reserve(size_ + 1)) return false;
    std::memmove(static_cast<void*>(data_ + pos + 1), data_ + pos, (size_ - pos) * sizeof(T));
    data_[pos] = copy;
    ++size_;
    return true;
  }

  // Removes the element at pos, keeping the order of the others.
  void erase(size_t pos) {
    std::memmove(static_cast<void*>(data_ + pos), data_ + pos + 1, (size_ - pos - 1) * sizeof(T));
    --size_;
  }

  // Sets the size to n; new elements are zero bytes.
  [[nodiscard]] bool resize(size_t n) {
    if (n > size_) {
      if (!reserve(n)) return false;
      std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
    }
    size_ = n;
    return true;
  }

  void pop_back() { --size_; }
  void clear() { size_ = 0; }

  // Frees the storage.
  void reset() {
    if (data_ != nullptr) xmlFree(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

  // Hands the storage to the caller, who frees it with xmlFree; the array
  // is left empty. Null when nothing was ever allocated.
  [[nodiscard]] T* release() {
    size_ = cap_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
  size_t max_ = kDefaultMax;
  size_t initial_ = kDefaultInitial;
};

}  // namespace qx

#endif  // QUARNIX_RUNTIME_VEC_H
