#include <buzz/XmlPrinter.h>

#include <buzz/XmlElement.h>
#include <talk_base/Logging.h>

namespace buzz {

namespace {

// The bytes between the escaped ones go in whole runs.
void AppendEscaped(std::string* out, const std::string& value) {
  const char* text = value.data();
  size_t run = 0;  // where the bytes not yet written start
  for (size_t i = 0; i < value.size(); ++i) {
    const char* entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    out->append(text + run, i - run);
    *out += entity;
    run = i + 1;
  }
  out->append(text + run, value.size() - run);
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
