#include "common/XMLCommandMsgTranslator.h"

#include "common/CommandMsgKind.h"
#include "common/NumberText.h"

#include <buzz/XmlElement.h>
#include <buzz/XmlPrinter.h>
#include <talk_base/Base64.h>
#include <talk_base/CritScope.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <memory>
#include <utility>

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

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The keyword's type, the text compared after upper-casing; -1 when none matches.
int32_t TypeOfKeyword(const char* text) {
  // A keyword as the printer writes it, found without upper-casing; the one or two
  // characters after the first five are compared in line.
  if (text[0] == 'O' && text[1] == 'T' && text[2] == '_') {
    for (const TypeKeyword& k : kTypeKeywords) {
      if (k.keyword[3] != text[3] || k.keyword[4] != text[4]) continue;
      const char* a = k.keyword + 5;
      const char* b = text + 5;
      while (*a && *a == *b) ++a, ++b;
      if (*a == *b) return k.type;
    }
  }
  // Every keyword is "OT_" and three or four more characters.
  char upper[8];
  size_t n = 0;
  for (; text[n]; ++n) {
    if (n == sizeof upper - 1) return -1;
    upper[n] = AsciiUpper(text[n]);
  }
  upper[n] = '\0';
  if (n < 6 || upper[0] != 'O' || upper[1] != 'T' || upper[2] != '_') return -1;
  for (const TypeKeyword& k : kTypeKeywords) {
    if (k.keyword[3] == upper[3] && std::strcmp(k.keyword + 4, upper + 4) == 0) return k.type;
  }
  return -1;
}


// Whether the text, its ASCII letters lower-cased, is the literal of lower-case letters.
// Setting bit 5 lower-cases a letter, and gives a lower-case letter for no other byte.
// Unrolled by the compiler; each byte is read only once the bytes before it matched.
template <size_t N, size_t... I>
bool EqualsLoweredAt(const char* text, const char (&literal)[N], std::index_sequence<I...>) {
  return (((text[I] | 0x20) == literal[I]) && ...) && text[N - 1] == '\0';
}

template <size_t N>
bool EqualsLowered(const char* text, const char (&literal)[N]) {
  return EqualsLoweredAt(text, literal, std::make_index_sequence<N - 1>());
}

bool IsTrue(const char* text) { return EqualsLowered(text, "true"); }

// A dictionary name against a text, in the dictionary's order, without measuring the text.
int CompareName(const std::string& name, const char* text) {
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(name[i]);
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0) return 1;  // the text ended first
    if (a != b) return a < b ? -1 : 1;
  }
  return text[name.size()] ? -1 : 0;
}

// Base64 of the text's UTF-16LE code units, without a terminating zero unit.
std::string WideToBase64(const wchar_t* text) {
  std::string bytes;
  bytes.reserve(std::wcslen(text) * 2);
  for (; *text; ++text) {
    const uint32_t u = static_cast<uint32_t>(*text) & 0xFFFF;
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  std::string encoded;
  talk_base::Base64::EncodeFromArray(bytes.data(), bytes.size(), &encoded);
  return encoded;
}

// Decoded UTF-16LE units up to the first zero unit; an odd last byte is a unit of its own.
// The two buffers are the caller's, kept from value to value.
QvObj WideValueFromBase64(const char* text, std::string* bytes, std::wstring* wide) {
  bytes->clear();
  talk_base::Base64::DecodeFromArray(text, std::strlen(text), talk_base::Base64::DO_LAX, bytes, nullptr);
  wide->clear();
  for (size_t i = 0; i < bytes->size(); i += 2) {
    uint32_t unit = static_cast<uint8_t>((*bytes)[i]);
    if (i + 1 < bytes->size()) unit |= uint32_t{static_cast<uint8_t>((*bytes)[i + 1])} << 8;
    if (unit == 0) break;
    wide->push_back(static_cast<wchar_t>(unit));
  }
  return QvObj(wide->c_str());
}

QvObj ValueFromText(int32_t type, const char* text, std::string* bytes, std::wstring* wide) {
  switch (type) {
    case OT_S32: return QvObj(ParseLong32(text));
    case OT_U32: return QvObj(ParseULong32(text));
    case OT_S64: return QvObj(ParseLong64(text));
    case OT_U64: return QvObj(ParseULong64(text));
    case OT_F32: return QvObj(ParseFloat(text));
    case OT_F64: return QvObj(ParseDouble(text));
    case OT_STR: return QvObj(text);
    case OT_BLN: return QvObj(IsTrue(text));
    default: return WideValueFromBase64(text, bytes, wide);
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
  const char* keyword = KeywordOf(value.GetType());
  element->ReserveAttrs(keyword ? 3 : 1);
  element->AddAttr(kQnName, name);
  if (keyword) {
    element->AddAttr(kQnType, keyword);
    element->AddAttr(kQnValue, value.GetType() == OT_WSTR ? WideToBase64(value.GetWString())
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
  talk_base::CritScope lock(&lock_);
  buzz::XmlElement root(kQnQvMsg);
  BuildTree(&root, kind, name, values, replyWanted, nullptr, nullptr);
  return root.Str();
}

int32_t XMLCommandMsgTranslator::BuildCommandMsg(int32_t kind, const std::string& name,
                                                 const QvDictionary& values, bool replyWanted,
                                                 char** buffer) {
  talk_base::CritScope lock(&lock_);
  buzz::XmlElement root(kQnQvMsg);
  BuildTree(&root, kind, name, values, replyWanted, nullptr, nullptr);
  return PrintToHeap(root, buffer);
}

int32_t XMLCommandMsgTranslator::BuildCommandMsgWithCredentials(
    int32_t kind, const std::string& name, const QvDictionary& values, bool replyWanted,
    char** buffer, const std::string& userName, const std::string& password) {
  talk_base::CritScope lock(&lock_);
  buzz::XmlElement root(kQnQvMsg);
  BuildTree(&root, kind, name, values, replyWanted, &userName, &password);
  return PrintToHeap(root, buffer);
}

void XMLCommandMsgTranslator::BuildTree(buzz::XmlElement* root, int32_t kind, const std::string& name,
                                        const QvDictionary& values, bool replyWanted,
                                        const std::string* userName, const std::string* password) {
  parseState_ = kOutsideRoot;
  root->ReserveAttrs(1);
  root->AddAttr(kQnVersion, userName ? "2.0" : "1.0");
  if (kind == CMD_MSG_REQUEST || kind == CMD_MSG_REPLY) {
    const bool request = kind == CMD_MSG_REQUEST;
    buzz::XmlElement* command = new buzz::XmlElement(kQnCommand);
    command->ReserveAttrs(request ? (userName ? 4 : 2) : 1);
    command->AddAttr(kQnName, name);
    if (request) {
      command->AddAttr(kQnReturn, replyWanted ? "true" : "false");
      if (userName) {
        command->AddAttr(kQnUserName, *userName);
        command->AddAttr(kQnPassword, *password);
      }
    }
    root->AddElement(command);
    for (const auto& entry : values) {
      command->AddElement(MakeValueElement(request ? kQnArgument : kQnReturn, entry.first, entry.second));
    }
  }
}

int32_t XMLCommandMsgTranslator::PrintToHeap(const buzz::XmlElement& root, char** buffer) {
  printed_.clear();
  buzz::XmlPrinter::PrintXml(&printed_, &root);
  const int32_t length = CopyToHeap(printed_, buffer);
  // The buffer keeps its room for the next message, unless an unusually long one grew it.
  if (printed_.capacity() > kMaxKeptPrintRoom) std::string().swap(printed_);
  return length;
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
  stale_ = values->begin();  // every old value is stale until a new one takes its node
  commandName_.clear();
  userName_.clear();
  password_.clear();
  replyWanted_ = false;
  kind_ = CMD_MSG_REQUEST;
  parseState_ = kOutsideRoot;
  parser_.Reset();
  const bool accepted = parser_.Parse(data, length, true);
  DropStaleValues(values_->end());
  values_ = nullptr;
  return accepted;
}

XMLCommandMsgTranslator::ElementName XMLCommandMsgTranslator::ResolveElement(buzz::XmlParseContext* context,
                                                                             const char* name) {
  if (name == resolved_.name) return resolved_.element;
  // A prefixed name is in a namespace or undeclared and matches no plain name, so only a
  // name that matches as written is looked up, for a default namespace in scope.
  ElementName element = kOtherElement;
  switch (name[0] | 0x20) {
    case 'a': if (EqualsLowered(name, "argument")) element = kArgumentElement; break;
    case 'c': if (EqualsLowered(name, "command")) element = kCommandElement; break;
    case 'q': if (EqualsLowered(name, "qvmsg")) element = kQvMsgElement; break;
    case 'r': if (EqualsLowered(name, "return")) element = kReturnElement; break;
    default: break;
  }
  if (element != kOtherElement && !context->LocalNameInNoNamespace(name, false)) element = kOtherElement;
  resolved_ = {name, element};
  return element;
}

void XMLCommandMsgTranslator::HandleStartElement(buzz::XmlParseContext* context, const char* name,
                                                 const char** atts) {
  // Resolved once here; the element's operations below and its end find it resolved.
  resolved_ = {nullptr, kOtherElement};
  const ElementName element = ResolveElement(context, name);
  if (element == kQvMsgElement) {
    parseState_ = kInRoot;  // the root's attributes are not looked at
  } else if (element == kCommandElement) {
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
  // The end of the element started last (every empty one) finds its name resolved: an open
  // element's name is its own, and the start of any other one resolves anew.
  const ElementName element = ResolveElement(context, name);
  if (element == kQvMsgElement) {
    parseState_ = kOutsideRoot;
  } else if (element == kCommandElement) {
    parseState_ = kInRoot;
  }
}

void XMLCommandMsgTranslator::HandleCharacterData(buzz::XmlParseContext*, const char*, int) {}

void XMLCommandMsgTranslator::HandleParseError(buzz::XmlParseContext*, XML_Error) {}

void XMLCommandMsgTranslator::ParseCommandElement(buzz::XmlParseContext* context, const char* name,
                                                  const char** atts) {
  if (ResolveElement(context, name) != kCommandElement) return;
  // Unprefixed attributes are in no namespace, and prefixed ones match no plain name.
  for (const char** a = atts; a[0]; a += 2) {
    const char* attr = a[0];
    if (EqualsLowered(attr, "name")) {
      commandName_ = a[1];
    } else if (EqualsLowered(attr, "return")) {
      replyWanted_ = IsTrue(a[1]);
    } else if (EqualsLowered(attr, "username")) {
      userName_ = a[1];
    } else if (EqualsLowered(attr, "password")) {
      password_ = a[1];
    }
  }
}

void XMLCommandMsgTranslator::ParseValueElement(buzz::XmlParseContext* context, const char* name,
                                                const char** atts) {
  const ElementName element = ResolveElement(context, name);
  if (element == kArgumentElement) {
    kind_ = CMD_MSG_REQUEST;
  } else if (element == kReturnElement) {
    kind_ = CMD_MSG_REPLY;
  } else {
    return;  // ignored; elements nested in it are still read
  }
  const char* valueName = "";
  int32_t type = -1;
  for (const char** a = atts; a[0]; a += 2) {
    const char* attr = a[0];  // as for the command's attributes
    switch (attr[0] | 0x20) {
      case 'n':
        if (EqualsLowered(attr, "name")) valueName = a[1];
        break;
      case 't':
        if (EqualsLowered(attr, "type")) {
          const int32_t matched = TypeOfKeyword(a[1]);
          if (matched >= 0) type = matched;
        }
        break;
      case 'v':
        if (type >= 0 && EqualsLowered(attr, "value"))
          StoreValue(valueName, ValueFromText(type, a[1], &decodedBytes_, &decodedText_));
        break;
      default:
        break;
    }
  }
}

void XMLCommandMsgTranslator::DropStaleValues(QvDictionary::iterator end) {
  while (stale_ != end) {
    auto node = stale_++;
    if (spareNodes_.size() < kMaxSpareNodes) {
      spareNodes_.push_back(values_->extract(node));  // its old value goes when it takes a new one
    } else {
      values_->erase(node);
    }
  }
}

void XMLCommandMsgTranslator::StoreValue(const char* name, QvObj value) {
  QvDictionary& values = *values_;
  // Values mostly come in ascending order of their names, as the printer writes them, and
  // often with the names of the dictionary's old values, whose nodes they then take over.
  auto stale = stale_;
  int order = -1;
  while (stale != values.end() && (order = CompareName(stale->first, name)) < 0) ++stale;
  if (stale != stale_) DropStaleValues(stale);
  if (order == 0) {
    stale_->second = std::move(value);
    ++stale_;
    return;
  }
  // Every value read so far sorts before stale_, so the name belongs before it too.
  if (stale_ == values.begin() || CompareName(std::prev(stale_)->first, name) < 0) {
    if (!spareNodes_.empty()) {
      QvDictionary::node_type node = std::move(spareNodes_.back());
      spareNodes_.pop_back();
      node.key() = name;
      node.mapped() = std::move(value);
      values.insert(stale_, std::move(node));
    } else {
      values.emplace_hint(stale_, name, std::move(value));
    }
    return;
  }
  std::string key(name);
  const size_t before = values.size();
  auto stored = values.try_emplace(stale_, std::move(key), std::move(value));
  if (values.size() == before) stored->second = std::move(value);  // not moved from then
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
