#pragma once

#include <memory>

namespace utility::pointer {

// Reference-counted handle: copies share the object.
template <class T>
using owning_ptr = std::shared_ptr<T>;

// Non-owning handle to an object that outlives it.
template <class T>
class access_ptr {
public:
  access_ptr() = default;
  access_ptr(T* object) : object_(object) {}

  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

private:
  T* object_ = nullptr;
};

}  // namespace utility::pointer
