#pragma once
// Raised when a typed value is asked for a type it cannot give.
#include <exception>
#include <string>

class NumBaseException : public std::exception {
 public:
  explicit NumBaseException(const char* message);
  const char* what() const noexcept override;

 private:
  std::string message_;
};
