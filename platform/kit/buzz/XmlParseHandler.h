#pragma once
// The callbacks of XmlParser.
#include <buzz/XmlParseContext.h>

#include <cstddef>

namespace buzz {

class XmlParseHandler {
 public:
  virtual ~XmlParseHandler() = default;

  // atts alternates names and values and ends with a null entry.
  virtual void OnStartElement(XmlParseContext* context, const char* name, const char** atts) = 0;
  virtual void OnEndElement(XmlParseContext* context, const char* name) = 0;
  virtual void OnCharacterData(XmlParseContext* context, const char* text, int len) = 0;
  virtual void OnParseError(XmlParseContext* context, XML_Error error_code) = 0;
};

}  // namespace buzz
