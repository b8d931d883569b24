/*
 * A growable array of CString values kept in a std::vector and indexed by INT_PTR.
 */
#pragma once
// The framework's collections: an array of strings.
#include <afx.h>

#include <vector>

class CStringArray : public CObject {
 public:
  INT_PTR GetSize() const { return static_cast<INT_PTR>(items_.size()); }
  INT_PTR GetCount() const { return GetSize(); }
  bool IsEmpty() const { return items_.empty(); }
  INT_PTR Add(const CString& item) {
    items_.push_back(item);
    // Returns the new item's index, for example 0 for the first Add.
    return GetSize() - 1;
  }
  // index must lie in 0 to GetSize() - 1.
  const CString& GetAt(INT_PTR index) const { return items_[static_cast<size_t>(index)]; }
  CString& operator[](INT_PTR index) { return items_[static_cast<size_t>(index)]; }
  const CString& operator[](INT_PTR index) const { return GetAt(index); }
  void RemoveAll() { items_.clear(); }

 private:
  std::vector<CString> items_;
};
