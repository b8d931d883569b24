#pragma once
// An element of an XML tree: a name, attributes in the order added, and child elements it owns.
#include <buzz/QName.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace buzz {

class XmlElement {
 public:
  struct Attribute {
    Attribute(const QName& n, std::string&& v) : name(n), value(std::move(v)) {}
    QName name;
    std::string value;
  };

  explicit XmlElement(const QName& name);
  ~XmlElement();
  XmlElement(const XmlElement&) = delete;
  XmlElement& operator=(const XmlElement&) = delete;

  const QName& Name() const { return name_; }

  // Appends an attribute. Adding a name the element already has is a programming error:
  // it is reported and the element keeps the first value.
  void AddAttr(const QName& name, const std::string& value);
  void AddAttr(const QName& name, std::string&& value);
  // Room for count attributes, for a caller that knows how many it adds.
  void ReserveAttrs(size_t count) { attrs_.reserve(count); }
  bool HasAttr(const QName& name) const;
  // The attribute's value, or the empty text when the element has no such attribute.
  const std::string& Attr(const QName& name) const;
  const std::vector<Attribute>& Attrs() const { return attrs_; }

  // Appends a child; the element owns it from here on.
  void AddElement(XmlElement* child);
  size_t ChildCount() const { return children_.size(); }
  const XmlElement* Child(size_t index) const { return children_[index].get(); }

  // The printed form (see XmlPrinter).
  std::string Str() const;

 private:
  QName name_;
  std::vector<Attribute> attrs_;
  std::vector<std::unique_ptr<XmlElement>> children_;
};

}  // namespace buzz
