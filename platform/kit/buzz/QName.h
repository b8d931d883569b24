#pragma once
// An XML name: a namespace (empty for none) and a local part.
#include <string>

namespace buzz {

class QName {
 public:
  QName() = default;
  QName(const std::string& ns, const std::string& local);

  const std::string& Namespace() const { return namespace_; }
  const std::string& LocalPart() const { return local_part_; }
  // "namespace:local", or the local part alone when the namespace is empty.
  std::string Merged() const;

  bool operator==(const QName& other) const;
  bool operator!=(const QName& other) const { return !(*this == other); }
  bool operator<(const QName& other) const;

 private:
  std::string namespace_;
  std::string local_part_;
};

}  // namespace buzz
