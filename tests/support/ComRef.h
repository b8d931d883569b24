/*
 * Holds one COM interface pointer or one BSTR for a test and frees it when the holder goes;
 * copying is deleted, so one holder releases each reference. Both hand out the address of their
 * slot so an API call can fill it.
 */
#pragma once
// Owners of one interface reference and of one BSTR, for tests of COM interfaces.
#include <oleauto.h>

#include <string>

namespace test_support {

template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  // Releases any held reference first, so passing out() to a call that writes a new pointer does
  // not leak the old one.
  T** out() {
    reset();
    return &p_;
  }
  void** any() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class Text {
 public:
  explicit Text(const wchar_t* text = nullptr) : text_(SysAllocString(text)) {}
  ~Text() { SysFreeString(text_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  operator BSTR() const { return text_; }
  BSTR* out() { return &text_; }
  // SysStringLen keeps embedded nulls, and a null BSTR gives an empty string.
  std::wstring str() const { return text_ ? std::wstring(text_, SysStringLen(text_)) : std::wstring(); }

 private:
  BSTR text_;
};

}  // namespace test_support
