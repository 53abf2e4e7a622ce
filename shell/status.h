// Error values. Every optional action answers one; callers that go on regardless
// drop it explicitly with drop().
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shell {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status failure(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const;
  // Marks the error as deliberately ignored.
  void drop() const {}

 private:
  explicit Status(std::string m) : error_(std::move(m)) {}
  std::optional<std::string> error_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Status failed) : v_(std::move(failed)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<T>(v_); }
  const T& value() const { return std::get<T>(v_); }
  const std::string& error() const { return std::get<Status>(v_).error(); }
  Status status() const { return ok() ? Status() : std::get<Status>(v_); }
  void drop() const {}

 private:
  std::variant<T, Status> v_;
};

}  // namespace shell
