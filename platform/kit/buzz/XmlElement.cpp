/*
 * Builds an XML element from a name, attributes kept in insertion order, and owned children, and
 * prints the tree through XmlPrinter.
 */
#include <buzz/XmlElement.h>

#include <buzz/XmlPrinter.h>
#include <talk_base/Logging.h>

#include <utility>

namespace buzz {

XmlElement::XmlElement(const QName& name) : name_(name) {}

XmlElement::~XmlElement() = default;

// The copying overload makes its own copy and defers to the moving one, so duplicate checking
// lives in one place.
void XmlElement::AddAttr(const QName& name, const std::string& value) { AddAttr(name, std::string(value)); }

void XmlElement::AddAttr(const QName& name, std::string&& value) {
  const bool duplicate = HasAttr(name);
  ASSERT(!duplicate);
  if (!duplicate) attrs_.emplace_back(name, std::move(value));
}

bool XmlElement::HasAttr(const QName& name) const {
  for (const Attribute& a : attrs_) {
    if (a.name == name) return true;
  }
  return false;
}

// A linear scan in insertion order. The static empty string keeps the returned reference valid
// after any element is gone.
const std::string& XmlElement::Attr(const QName& name) const {
  static const std::string kEmpty;
  for (const Attribute& a : attrs_) {
    if (a.name == name) return a.value;
  }
  return kEmpty;
}

// Ownership passes to a unique_ptr, so the child is deleted along with this element.
void XmlElement::AddElement(XmlElement* child) { children_.emplace_back(child); }

std::string XmlElement::Str() const {
  std::string text;
  XmlPrinter::PrintXml(&text, this);
  return text;
}

}  // namespace buzz
