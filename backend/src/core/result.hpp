// Errors are values carrying the user-facing English text; no exceptions cross layers.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tess {

struct Error {
  std::string text;
};

// Returns a bare Error rather than a Result, so one "return fail(...)" converts to whatever Result
// type the calling function returns.
inline Error fail(std::string text) {
  return Error{std::move(text)};
}

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit so that functions can return a plain value or an Error; the
  // index picks the alternative by position, not by conversion.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // Chosen for std::move(r).value(): it moves the value out instead of copying it.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const {
    assert(!ok());
    return std::get<1>(v_).text;
  }
  // Needs an rvalue, and hands a failure on to a Result of another type without copying its text.
  Error take_error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, Error> v_;
};

// With no value to hold, success is the absence of an error, so "return {}" means success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    assert(!ok());
    return error_->text;
  }
  Error take_error() && {
    assert(!ok());
    return std::move(*error_);
  }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace tess
