#include "common/XMLCommandMsgTranslator.h"

#include "common/CommandMsgKind.h"
#include "common/NumberText.h"

#include <buzz/XmlElement.h>
#include <talk_base/Base64.h>
#include <talk_base/CritScope.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Parse states.
const int32_t kOutsideRoot = 0;
const int32_t kInRoot = 1;
const int32_t kInCommand = 2;

struct TypeKeyword {
  const char* keyword;
  int32_t type;
};

// The types that travel, with the keyword each is written with.
const TypeKeyword kTypeKeywords[] = {
    {"OT_S32", OT_S32}, {"OT_U32", OT_U32}, {"OT_S64", OT_S64}, {"OT_U64", OT_U64},
    {"OT_F32", OT_F32}, {"OT_F64", OT_F64}, {"OT_STR", OT_STR}, {"OT_BLN", OT_BLN},
    {"OT_WSTR", OT_WSTR},
};

const char* KeywordOf(int32_t type) {
  for (const TypeKeyword& k : kTypeKeywords) {
    if (k.type == type) return k.keyword;
  }
  return nullptr;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The keyword's type, the text compared after upper-casing; -1 when none matches.
int32_t TypeOfKeyword(const char* text) {
  for (const TypeKeyword& k : kTypeKeywords) {
    size_t i = 0;
    while (k.keyword[i] && AsciiUpper(text[i]) == k.keyword[i]) ++i;
    if (!k.keyword[i] && !text[i]) return k.type;
  }
  return -1;
}

bool IsTrue(const char* text) {
  static const char kTrue[] = "true";
  size_t i = 0;
  while (kTrue[i] && AsciiLower(text[i]) == kTrue[i]) ++i;
  return !kTrue[i] && !text[i];
}

// Whether text is exactly the literal; the size decides most comparisons at once.
template <size_t N>
bool Is(const std::string& text, const char (&literal)[N]) {
  return text.size() == N - 1 && std::memcmp(text.data(), literal, N - 1) == 0;
}

// The resolved full name of an element or attribute, lower-cased.
std::string LowerFullName(buzz::XmlParseContext* context, const char* name, bool isAttr) {
  std::string full;
  context->ResolveFullName(name, isAttr, &full);
  for (char& c : full) c = AsciiLower(c);
  return full;
}

// Base64 of the text's UTF-16LE code units, without a terminating zero unit.
std::string WideToBase64(const std::wstring& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (wchar_t unit : text) {
    const uint32_t u = static_cast<uint32_t>(unit) & 0xFFFF;
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  std::string encoded;
  talk_base::Base64::EncodeFromArray(bytes.data(), bytes.size(), &encoded);
  return encoded;
}

// Decoded UTF-16LE units up to the first zero unit; an odd last byte is a unit of its own.
std::wstring Base64ToWide(const char* text) {
  std::string bytes;
  talk_base::Base64::DecodeFromArray(text, std::strlen(text), talk_base::Base64::DO_LAX, &bytes,
                                     nullptr);
  std::wstring wide;
  wide.reserve(bytes.size() / 2 + 1);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint32_t unit = static_cast<uint8_t>(bytes[i]);
    if (i + 1 < bytes.size()) unit |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    if (unit == 0) break;
    wide.push_back(static_cast<wchar_t>(unit));
  }
  return wide;
}

QvObj ValueFromText(int32_t type, const char* text) {
  switch (type) {
    case OT_S32: return QvObj(ParseLong32(text));
    case OT_U32: return QvObj(ParseULong32(text));
    case OT_S64: return QvObj(ParseLong64(text));
    case OT_U64: return QvObj(ParseULong64(text));
    case OT_F32: return QvObj(ParseFloat(text));
    case OT_F64: return QvObj(ParseDouble(text));
    case OT_STR: return QvObj(text);
    case OT_BLN: return QvObj(IsTrue(text));
    default: return QvObj(Base64ToWide(text).c_str());
  }
}

// The names of the message as written.
const buzz::QName kQnQvMsg(std::string(), "QvMsg");
const buzz::QName kQnCommand(std::string(), "Command");
const buzz::QName kQnArgument(std::string(), "Argument");
const buzz::QName kQnReturn(std::string(), "Return");
const buzz::QName kQnVersion(std::string(), "version");
const buzz::QName kQnName(std::string(), "Name");
const buzz::QName kQnType(std::string(), "Type");
const buzz::QName kQnValue(std::string(), "Value");
const buzz::QName kQnUserName(std::string(), "UserName");
const buzz::QName kQnPassword(std::string(), "Password");

// An Argument or Return element for one value; types that do not travel keep only their name.
buzz::XmlElement* MakeValueElement(const buzz::QName& elementName, const std::string& name, const QvObj& value) {
  buzz::XmlElement* element = new buzz::XmlElement(elementName);
  element->AddAttr(kQnName, name);
  const char* keyword = KeywordOf(value.GetType());
  if (keyword) {
    element->AddAttr(kQnType, keyword);
    element->AddAttr(kQnValue, value.GetType() == OT_WSTR ? WideToBase64(value.ToWString())
                                                                : value.ToString());
  }
  return element;
}

// Exactly the text's bytes on the C heap, no terminator; 0 and no buffer when the heap is out.
int32_t CopyToHeap(const std::string& text, char** buffer) {
  *buffer = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
  if (!*buffer) return 0;
  std::memcpy(*buffer, text.data(), text.size());
  return static_cast<int32_t>(text.size());
}

}  // namespace

XMLCommandMsgTranslator::XMLCommandMsgTranslator()
    : parseHandler_(this),
      parser_(&parseHandler_),
      values_(nullptr),
      replyWanted_(false),
      kind_(CMD_MSG_REQUEST),
      parseState_(kOutsideRoot) {}

XMLCommandMsgTranslator::~XMLCommandMsgTranslator() = default;

std::string XMLCommandMsgTranslator::BuildCommandMsgText(int32_t kind, const std::string& name,
                                                         const QvDictionary& values, bool replyWanted) {
  return BuildText(kind, name, values, replyWanted, nullptr, nullptr);
}

int32_t XMLCommandMsgTranslator::BuildCommandMsg(int32_t kind, const std::string& name,
                                                 const QvDictionary& values, bool replyWanted,
                                                 char** buffer) {
  talk_base::CritScope lock(&lock_);
  return CopyToHeap(BuildText(kind, name, values, replyWanted, nullptr, nullptr), buffer);
}

int32_t XMLCommandMsgTranslator::BuildCommandMsgWithCredentials(
    int32_t kind, const std::string& name, const QvDictionary& values, bool replyWanted,
    char** buffer, const std::string& userName, const std::string& password) {
  talk_base::CritScope lock(&lock_);
  return CopyToHeap(BuildText(kind, name, values, replyWanted, &userName, &password), buffer);
}

std::string XMLCommandMsgTranslator::BuildText(int32_t kind, const std::string& name,
                                               const QvDictionary& values, bool replyWanted,
                                               const std::string* userName,
                                               const std::string* password) {
  talk_base::CritScope lock(&lock_);
  parseState_ = kOutsideRoot;
  buzz::XmlElement root(kQnQvMsg);
  root.AddAttr(kQnVersion, userName ? "2.0" : "1.0");
  if (kind == CMD_MSG_REQUEST || kind == CMD_MSG_REPLY) {
    const bool request = kind == CMD_MSG_REQUEST;
    buzz::XmlElement* command = new buzz::XmlElement(kQnCommand);
    command->AddAttr(kQnName, name);
    if (request) {
      command->AddAttr(kQnReturn, replyWanted ? "true" : "false");
      if (userName) {
        command->AddAttr(kQnUserName, *userName);
        command->AddAttr(kQnPassword, *password);
      }
    }
    root.AddElement(command);
    for (const auto& entry : values) {
      command->AddElement(MakeValueElement(request ? kQnArgument : kQnReturn, entry.first, entry.second));
    }
  }
  return root.Str();
}

bool XMLCommandMsgTranslator::ParseCommandMsgKind(int32_t* kind, const char* data, size_t length,
                                                  std::string* name, QvDictionary* values,
                                                  bool* replyWanted) {
  talk_base::CritScope lock(&lock_);
  if (!RunParse(data, length, values)) return false;
  *kind = kind_;
  *name = commandName_;
  *replyWanted = replyWanted_;
  return true;
}

bool XMLCommandMsgTranslator::ParseCommandMsg(int32_t, const char* data, size_t length,
                                              std::string* name, QvDictionary* values,
                                              bool* replyWanted) {
  talk_base::CritScope lock(&lock_);
  if (!RunParse(data, length, values)) return false;
  *name = commandName_;
  *replyWanted = replyWanted_;
  return true;
}

bool XMLCommandMsgTranslator::ParseCommandMsgWithCredentials(int32_t, const char* data,
                                                             size_t length, std::string* name,
                                                             QvDictionary* values, bool* replyWanted,
                                                             std::string* userName,
                                                             std::string* password) {
  talk_base::CritScope lock(&lock_);
  if (!RunParse(data, length, values)) return false;
  *name = commandName_;
  *replyWanted = replyWanted_;
  *userName = userName_;
  *password = password_;
  return true;
}

bool XMLCommandMsgTranslator::RunParse(const char* data, size_t length, QvDictionary* values) {
  values_ = values;
  values_->clear();
  commandName_.clear();
  userName_.clear();
  password_.clear();
  replyWanted_ = false;
  kind_ = CMD_MSG_REQUEST;
  parseState_ = kOutsideRoot;
  parser_.Reset();
  const bool accepted = parser_.Parse(data, length, true);
  values_ = nullptr;
  return accepted;
}

void XMLCommandMsgTranslator::HandleStartElement(buzz::XmlParseContext* context, const char* name,
                                                 const char** atts) {
  const std::string element = LowerFullName(context, name, false);
  if (Is(element, "qvmsg")) {
    parseState_ = kInRoot;  // the root's attributes are not looked at
  } else if (Is(element, "command")) {
    if (parseState_ == kInRoot) {
      parseState_ = kInCommand;
      ParseCommandElement(context, name, atts);
    } else {
      context->RaiseError(XML_ERROR_SYNTAX);
    }
  } else if (parseState_ == kInCommand) {
    ParseValueElement(context, name, atts);
  } else {
    context->RaiseError(XML_ERROR_SYNTAX);
  }
}

void XMLCommandMsgTranslator::HandleEndElement(buzz::XmlParseContext* context, const char* name) {
  const std::string element = LowerFullName(context, name, false);
  if (Is(element, "qvmsg")) {
    parseState_ = kOutsideRoot;
  } else if (Is(element, "command")) {
    parseState_ = kInRoot;
  }
}

void XMLCommandMsgTranslator::HandleCharacterData(buzz::XmlParseContext*, const char*, int) {}

void XMLCommandMsgTranslator::HandleParseError(buzz::XmlParseContext*, XML_Error) {}

void XMLCommandMsgTranslator::ParseCommandElement(buzz::XmlParseContext* context, const char* name,
                                                  const char** atts) {
  if (!Is(LowerFullName(context, name, false), "command")) return;
  for (const char** a = atts; a[0]; a += 2) {
    const std::string attr = LowerFullName(context, a[0], true);
    if (Is(attr, "name")) {
      commandName_ = a[1];
    } else if (Is(attr, "return")) {
      replyWanted_ = IsTrue(a[1]);
    } else if (Is(attr, "username")) {
      userName_ = a[1];
    } else if (Is(attr, "password")) {
      password_ = a[1];
    }
  }
}

void XMLCommandMsgTranslator::ParseValueElement(buzz::XmlParseContext* context, const char* name,
                                                const char** atts) {
  const std::string element = LowerFullName(context, name, false);
  if (Is(element, "argument")) {
    kind_ = CMD_MSG_REQUEST;
  } else if (Is(element, "return")) {
    kind_ = CMD_MSG_REPLY;
  } else {
    return;  // ignored; elements nested in it are still read
  }
  const char* valueName = "";
  int32_t type = -1;
  for (const char** a = atts; a[0]; a += 2) {
    const std::string attr = LowerFullName(context, a[0], true);
    if (Is(attr, "name")) {
      valueName = a[1];
    } else if (Is(attr, "type")) {
      const int32_t matched = TypeOfKeyword(a[1]);
      if (matched >= 0) type = matched;
    } else if (Is(attr, "value") && type >= 0) {
      (*values_)[valueName] = ValueFromText(type, a[1]);
    }
  }
}

void XMLCommandMsgTranslator::ParseHandler::OnStartElement(buzz::XmlParseContext* context,
                                                           const char* name, const char** atts) {
  translator_->HandleStartElement(context, name, atts);
}

void XMLCommandMsgTranslator::ParseHandler::OnEndElement(buzz::XmlParseContext* context,
                                                         const char* name) {
  translator_->HandleEndElement(context, name);
}

void XMLCommandMsgTranslator::ParseHandler::OnCharacterData(buzz::XmlParseContext* context,
                                                            const char* text, int len) {
  translator_->HandleCharacterData(context, text, len);
}

void XMLCommandMsgTranslator::ParseHandler::OnParseError(buzz::XmlParseContext* context,
                                                         XML_Error errorCode) {
  translator_->HandleParseError(context, errorCode);
}
