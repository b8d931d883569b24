#pragma once
// Writes an element tree as text: no declaration, no white space between elements, and in
// attribute values only &, <, > and the double quote escaped.
#include <string>

namespace buzz {

class XmlElement;

class XmlPrinter {
 public:
  // Appends the printed element to *out.
  static void PrintXml(std::string* out, const XmlElement* element);
};

}  // namespace buzz
