#pragma once
// What a parse handler may ask of the parser while it is called.
#include <buzz/QName.h>

#include <expat.h>

#include <string>

namespace buzz {

class XmlParseContext {
 public:
  virtual ~XmlParseContext() = default;

  // The namespace and local part of an element or attribute name as written, after the
  // xmlns declarations in scope. A prefix that nothing declares gives the empty name.
  virtual QName ResolveQName(const char* qname, bool is_attr) = 0;
  // The full form of the resolved name (see QName::Merged) into *full, reusing its storage.
  virtual void ResolveFullName(const char* qname, bool is_attr, std::string* full) = 0;
  // The local part of a name that resolves to no namespace, so that its full form is the
  // local part alone, without a copy; null when the name is in a namespace or its prefix is
  // undeclared (a full form that holds a colon, or none).
  virtual const char* LocalNameInNoNamespace(const char* qname, bool is_attr) = 0;
  // Fails the parse: no further element or text calls follow, and the handler hears of
  // the first error raised once.
  virtual void RaiseError(XML_Error error) = 0;
  virtual bool GetPosition(unsigned long* line, unsigned long* column, unsigned long* byte_index) = 0;
};

}  // namespace buzz
