#include <buzz/XmlPrinter.h>

#include <buzz/XmlElement.h>
#include <talk_base/Logging.h>

namespace buzz {

namespace {

void AppendEscaped(std::string* out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      case '"': *out += "&quot;"; break;
      default: out->push_back(c);
    }
  }
}

// Elements are written by their local part; an element whose namespace differs from its
// parent's declares it as the default namespace.
void Print(std::string* out, const XmlElement* element, const std::string& parent_ns) {
  const QName& name = element->Name();
  out->push_back('<');
  *out += name.LocalPart();
  if (name.Namespace() != parent_ns) {
    *out += " xmlns=\"";
    AppendEscaped(out, name.Namespace());
    out->push_back('"');
  }
  for (const XmlElement::Attribute& attr : element->Attrs()) {
    // Prefixed attribute names are not written; every attribute here is in no namespace.
    ASSERT(attr.name.Namespace().empty());
    out->push_back(' ');
    *out += attr.name.LocalPart();
    *out += "=\"";
    AppendEscaped(out, attr.value);
    out->push_back('"');
  }
  if (element->ChildCount() == 0) {
    *out += "/>";
    return;
  }
  out->push_back('>');
  for (size_t i = 0; i < element->ChildCount(); ++i) Print(out, element->Child(i), name.Namespace());
  *out += "</";
  *out += name.LocalPart();
  out->push_back('>');
}

}  // namespace

void XmlPrinter::PrintXml(std::string* out, const XmlElement* element) {
  Print(out, element, std::string());
}

}  // namespace buzz
