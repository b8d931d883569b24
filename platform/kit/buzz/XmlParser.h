#pragma once
// An XML parser over expat that resolves namespaces itself and calls an XmlParseHandler.
// Text is UTF-8 whatever the declaration says; a declaration must give version "1.0", must
// not say standalone="no", and may name only an encoding that begins with "UTF-8".
#include <buzz/QName.h>
#include <buzz/XmlParseContext.h>

#include <expat.h>

#include <string>
#include <utility>
#include <vector>

namespace buzz {

class XmlParseHandler;

class XmlParser {
 public:
  explicit XmlParser(XmlParseHandler* handler);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Makes the parser ready for a new document.
  void Reset();
  // Feeds the next piece of the document; is_final marks the last one. False once expat
  // rejected the text or an error was raised.
  bool Parse(const char* data, size_t len, bool is_final);

 private:
  class ParseContext : public XmlParseContext {
   public:
    explicit ParseContext(XmlParser* parser) : parser_(parser) {}
    QName ResolveQName(const char* qname, bool is_attr) override;
    void ResolveFullName(const char* qname, bool is_attr, std::string* full) override;
    const char* LocalNameInNoNamespace(const char* qname, bool is_attr) override;
    void RaiseError(XML_Error error) override;
    bool GetPosition(unsigned long* line, unsigned long* column, unsigned long* byte_index) override;

    void Reset();
    XML_Error Error() const { return error_; }
    // Records the xmlns attributes of an element entered.
    void StartNamespaces(const char** atts);
    void EndNamespaces();

   private:
    // The namespace of a prefix ("" for the default one); null when nothing declares it.
    const std::string* FindNamespace(const char* prefix, size_t prefix_len) const;

    XmlParser* parser_;
    XML_Error error_ = XML_ERROR_NONE;
    std::vector<std::pair<std::string, std::string>> declarations_;  // prefix, namespace
    // For each open element that declares namespaces: its depth and the declaration count
    // before it; elements that declare none, nearly all, cost only the depth count.
    std::vector<std::pair<size_t, size_t>> scopes_;
    size_t depth_ = 0;  // open elements
  };

  void InstallCallbacks();
  static void XMLCALL StartElementCallback(void* user, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL EndElementCallback(void* user, const XML_Char* name);
  static void XMLCALL CharacterDataCallback(void* user, const XML_Char* text, int len);
  static void XMLCALL EntityDeclCallback(void* user, const XML_Char* name, int parameter_entity,
                                         const XML_Char* value, int value_length,
                                         const XML_Char* base, const XML_Char* system_id,
                                         const XML_Char* public_id, const XML_Char* notation);
  static void XMLCALL XmlDeclCallback(void* user, const XML_Char* version, const XML_Char* encoding,
                                      int standalone);

  XmlParseHandler* handler_;
  XML_Parser expat_;
  ParseContext context_;
  bool error_reported_ = false;
};

}  // namespace buzz
