#pragma once
// The command-message translator over the kit's XML element tree and parser.
// Every operation holds the translator's lock for its whole duration.
#include "common/CommandMsgTranslator.h"

#include <buzz/XmlParseHandler.h>
#include <buzz/XmlParser.h>
#include <talk_base/CriticalSection.h>

#include <string>
#include <vector>

namespace buzz {
class XmlElement;
}

class XMLCommandMsgTranslator : public CommandMsgTranslator {
 public:
  XMLCommandMsgTranslator();
  ~XMLCommandMsgTranslator() override;
  XMLCommandMsgTranslator(const XMLCommandMsgTranslator&) = delete;
  XMLCommandMsgTranslator& operator=(const XMLCommandMsgTranslator&) = delete;

  std::string BuildCommandMsgText(int32_t kind, const std::string& name, const QvDictionary& values,
                                  bool replyWanted) override;
  int32_t BuildCommandMsg(int32_t kind, const std::string& name, const QvDictionary& values,
                          bool replyWanted, char** buffer) override;
  bool ParseCommandMsgKind(int32_t* kind, const char* data, size_t length, std::string* name,
                           QvDictionary* values, bool* replyWanted) override;
  bool ParseCommandMsg(int32_t unused, const char* data, size_t length, std::string* name,
                       QvDictionary* values, bool* replyWanted) override;
  int32_t BuildCommandMsgWithCredentials(int32_t kind, const std::string& name,
                                         const QvDictionary& values, bool replyWanted, char** buffer,
                                         const std::string& userName,
                                         const std::string& password) override;
  bool ParseCommandMsgWithCredentials(int32_t unused, const char* data, size_t length,
                                      std::string* name, QvDictionary* values, bool* replyWanted,
                                      std::string* userName, std::string* password) override;

 private:
  class ParseHandler : public buzz::XmlParseHandler {
   public:
    explicit ParseHandler(XMLCommandMsgTranslator* translator) : translator_(translator) {}
    void OnStartElement(buzz::XmlParseContext* context, const char* name, const char** atts) override;
    void OnEndElement(buzz::XmlParseContext* context, const char* name) override;
    void OnCharacterData(buzz::XmlParseContext* context, const char* text, int len) override;
    void OnParseError(buzz::XmlParseContext* context, XML_Error errorCode) override;

   private:
    XMLCommandMsgTranslator* translator_;
  };

  // The message's elements under root; credentials are written when userName is given
  // (version "2.0").
  void BuildTree(buzz::XmlElement* root, int32_t kind, const std::string& name,
                 const QvDictionary& values, bool replyWanted, const std::string* userName,
                 const std::string* password);
  // Prints the tree and hands the text out as BuildCommandMsg does.
  int32_t PrintToHeap(const buzz::XmlElement& root, char** buffer);
  // Resets the parse results and runs the parser over the whole text.
  bool RunParse(const char* data, size_t length, QvDictionary* values);

  void HandleStartElement(buzz::XmlParseContext* context, const char* name, const char** atts);
  void HandleEndElement(buzz::XmlParseContext* context, const char* name);
  void HandleCharacterData(buzz::XmlParseContext* context, const char* text, int len);
  void HandleParseError(buzz::XmlParseContext* context, XML_Error errorCode);
  void ParseCommandElement(buzz::XmlParseContext* context, const char* name, const char** atts);
  void ParseValueElement(buzz::XmlParseContext* context, const char* name, const char** atts);

  enum ElementName { kOtherElement, kQvMsgElement, kCommandElement, kArgumentElement, kReturnElement };
  // The element a name stands for, resolved once per element start or end.
  ElementName ResolveElement(buzz::XmlParseContext* context, const char* name);
  // Stores a value read, replacing one of the same name.
  void StoreValue(const char* name, QvObj value);
  // Gives up the old values from stale_ up to end: their nodes become spare ones.
  void DropStaleValues(QvDictionary::iterator end);

  ParseHandler parseHandler_;
  buzz::XmlParser parser_;
  std::string commandName_;
  std::string userName_;
  std::string password_;
  QvDictionary* values_;  // the caller's dictionary during a parse
  bool replyWanted_;
  int32_t kind_;
  int32_t parseState_;
  struct Resolved {
    const char* name;
    ElementName element;
  };
  Resolved resolved_ = {nullptr, kOtherElement};  // the element being started or ended
  std::string decodedBytes_;  // wide values' decoding buffers, kept between values
  std::wstring decodedText_;
  // A dictionary the caller passes again keeps its nodes: the values read so far lie before
  // stale_, the old values from stale_ on, and a value whose name an old one has takes its
  // node in place. Old nodes passed over serve new names, so that values cost no allocation.
  QvDictionary::iterator stale_;
  static const size_t kMaxSpareNodes = 64;
  std::vector<QvDictionary::node_type> spareNodes_;
  // The printed text on its way to the C heap, kept so that its room serves the next build.
  static const size_t kMaxKeptPrintRoom = 4096;
  std::string printed_;
  talk_base::CriticalSection lock_;
};
