/*
 * Compares and orders namespace-qualified names and joins them into "namespace:local" text;
 * ordering sorts by namespace first, then by local part.
 */
#include <buzz/QName.h>

namespace buzz {

QName::QName(const std::string& ns, const std::string& local) : namespace_(ns), local_part_(local) {}

std::string QName::Merged() const {
  // Namespace "urn:a" with local "x" gives "urn:a:x"; an empty namespace gives "x" alone.
  if (namespace_.empty()) return local_part_;
  std::string merged;
  merged.reserve(namespace_.size() + 1 + local_part_.size());
  merged += namespace_;
  merged += ':';
  merged += local_part_;
  return merged;
}

bool QName::operator==(const QName& other) const {
  return local_part_ == other.local_part_ && namespace_ == other.namespace_;
}

bool QName::operator<(const QName& other) const {
  if (namespace_ != other.namespace_) return namespace_ < other.namespace_;
  return local_part_ < other.local_part_;
}

}  // namespace buzz
