/*
 * Drives expat over a document fed in pieces and forwards element and text events to an
 * XmlParseHandler. ParseContext tracks xmlns declarations per open element so handlers can resolve
 * prefixed names, since the expat parser is created without namespace processing. Each start event
 * records the element's declarations before calling the handler; each end event calls the handler,
 * then drops them. The first error, from expat or a callback, stops expat, silences further events
 * and reaches OnParseError once. Reset clears it for the next document.
 */
#include <buzz/XmlParser.h>

#include <buzz/XmlParseHandler.h>

#include <climits>
#include <cstring>
#include <new>
#include <random>

namespace buzz {

namespace {

// Passed to expat as the document encoding, which then overrides whatever the declaration names.
const char kEncoding[] = "UTF-8";
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// A case-insensitive prefix test: "utf-8" and "UTF-8" pass, "UTF-16" fails at its fifth character,
// and a shorter text fails at its terminating null.
bool StartsWithUtf8(const char* encoding) {
  for (size_t i = 0; kEncoding[i]; ++i) {
    char c = encoding[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kEncoding[i]) return false;
  }
  return true;
}

// The prefix an xmlns attribute declares: "" for "xmlns", "p" for "xmlns:p"; null otherwise.
const char* DeclaredPrefix(const char* attr) {
  // The first-character test rejects most attribute names without a string comparison; "xmlnsx"
  // gives null.
  if (attr[0] != 'x' || std::strncmp(attr, "xmlns", 5) != 0) return nullptr;
  if (attr[5] == '\0') return attr + 5;
  if (attr[5] == ':') return attr + 6;
  return nullptr;
}

unsigned long ProcessHashSalt() {
  // Drawn once per process from two random values; zero is turned into 1, so a nonzero salt is
  // always supplied.
  static const unsigned long salt = [] {
    std::random_device random;
    unsigned long value = (static_cast<unsigned long>(random()) << 16) ^ random();
    return value != 0 ? value : 1;
  }();
  return salt;
}

}  // namespace

XmlParser::XmlParser(XmlParseHandler* handler)
    : handler_(handler), expat_(XML_ParserCreate(kEncoding)), context_(this) {
  // expat returns null when it cannot allocate, and the constructor throws rather than keep an
  // unusable parser.
  if (!expat_) throw std::bad_alloc();
  InstallCallbacks();
}

XmlParser::~XmlParser() { XML_ParserFree(expat_); }

void XmlParser::InstallCallbacks() {
  // The user data is this parser, which each static callback casts back to reach its context and
  // handler.
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, &XmlParser::StartElementCallback, &XmlParser::EndElementCallback);
  XML_SetCharacterDataHandler(expat_, &XmlParser::CharacterDataCallback);
  XML_SetXmlDeclHandler(expat_, &XmlParser::XmlDeclCallback);
  XML_SetEntityDeclHandler(expat_, &XmlParser::EntityDeclCallback);
}

void XmlParser::Reset() {
  // A reset parser keeps its memory but forgets its handlers, and would draw a new hash salt
  // from the system at its next parse; one random salt per process serves as well.
  XML_ParserReset(expat_, kEncoding);
  XML_SetHashSalt(expat_, ProcessHashSalt());
  // Must follow XML_ParserReset, which cleared the handlers and user data; a parser never reset
  // keeps the salt expat picked itself.
  InstallCallbacks();
  context_.Reset();
  error_reported_ = false;
}

bool XmlParser::Parse(const char* data, size_t len, bool is_final) {
  if (context_.Error() == XML_ERROR_NONE) {
    // XML_Parse takes an int length, so longer input is refused as a memory error before expat
    // sees it.
    if (len > static_cast<size_t>(INT_MAX)) {
      context_.RaiseError(XML_ERROR_NO_MEMORY);
    } else if (XML_Parse(expat_, data, static_cast<int>(len), is_final) != XML_STATUS_OK) {
      // Keeps the error raised by a callback, which stopped expat, over expat's "aborted".
      context_.RaiseError(XML_GetErrorCode(expat_));
    }
  }
  if (context_.Error() == XML_ERROR_NONE) return true;
  // After the first failure every call returns false, but the handler hears of it only once until
  // Reset.
  if (!error_reported_) {
    error_reported_ = true;
    handler_->OnParseError(&context_, context_.Error());
  }
  return false;
}

void XMLCALL XmlParser::StartElementCallback(void* user, const XML_Char* name, const XML_Char** atts) {
  XmlParser* self = static_cast<XmlParser*>(user);
  // Declarations are recorded first so the element's own xmlns attributes resolve its name and
  // attributes; a rejected declaration keeps the handler from seeing the element.
  self->context_.StartNamespaces(atts);
  if (self->context_.Error() != XML_ERROR_NONE) return;
  self->handler_->OnStartElement(&self->context_, name, atts);
}

void XMLCALL XmlParser::EndElementCallback(void* user, const XML_Char* name) {
  XmlParser* self = static_cast<XmlParser*>(user);
  if (self->context_.Error() != XML_ERROR_NONE) return;
  // The handler runs before the scope closes, so the end name still resolves with the element's
  // declarations.
  self->handler_->OnEndElement(&self->context_, name);
  self->context_.EndNamespaces();
}

void XMLCALL XmlParser::CharacterDataCallback(void* user, const XML_Char* text, int len) {
  XmlParser* self = static_cast<XmlParser*>(user);
  if (self->context_.Error() != XML_ERROR_NONE) return;
  self->handler_->OnCharacterData(&self->context_, text, len);
}

void XMLCALL XmlParser::XmlDeclCallback(void* user, const XML_Char* version, const XML_Char* encoding,
                                        int standalone) {
  XmlParser* self = static_cast<XmlParser*>(user);
  // expat passes standalone as -1 when absent, 0 for "no" and 1 for "yes"; version is null in a
  // text declaration.
  if (version && std::strcmp(version, "1.0") != 0) {
    self->context_.RaiseError(XML_ERROR_SYNTAX);
  } else if (standalone == 0) {
    self->context_.RaiseError(XML_ERROR_SYNTAX);
  } else if (encoding && !StartsWithUtf8(encoding)) {
    self->context_.RaiseError(XML_ERROR_INCORRECT_ENCODING);
  }
}

// Entity declarations are refused: a few of them expand a small text into megabytes.
void XMLCALL XmlParser::EntityDeclCallback(void* user, const XML_Char*, int, const XML_Char*, int,
                                           const XML_Char*, const XML_Char*, const XML_Char*,
                                           const XML_Char*) {
  // Raised inside a callback, the error stops expat at once, so the entity is never expanded.
  static_cast<XmlParser*>(user)->context_.RaiseError(XML_ERROR_SYNTAX);
}

void XmlParser::ParseContext::Reset() {
  error_ = XML_ERROR_NONE;
  declarations_.clear();
  scopes_.clear();
  depth_ = 0;
}

void XmlParser::ParseContext::RaiseError(XML_Error error) {
  // The first error wins; later errors and XML_ERROR_NONE are ignored.
  if (error_ != XML_ERROR_NONE || error == XML_ERROR_NONE) return;
  error_ = error;
  // Outside a callback expat refuses to stop; nothing is being parsed then anyway.
  XML_StopParser(parser_->expat_, XML_FALSE);
}

bool XmlParser::ParseContext::GetPosition(unsigned long* line, unsigned long* column,
                                          unsigned long* byte_index) {
  if (line) *line = XML_GetCurrentLineNumber(parser_->expat_);
  if (column) *column = XML_GetCurrentColumnNumber(parser_->expat_);
  // Positions come from expat's current event; null output pointers are skipped and the result is
  // always true.
  if (byte_index) *byte_index = static_cast<unsigned long>(XML_GetCurrentByteIndex(parser_->expat_));
  return true;
}

void XmlParser::ParseContext::StartNamespaces(const char** atts) {
  ++depth_;
  const size_t before = declarations_.size();
  // Example: <a xmlns="u" xmlns:p="v"> at depth 1 pushes scope (1, 0) once, plus the declarations
  // ("", "u") and ("p", "v"). A child without xmlns attributes only raises the depth to 2.
  for (const char** a = atts; a[0]; a += 2) {
    const char* prefix = DeclaredPrefix(a[0]);
    if (!prefix) continue;
    if (declarations_.size() == before) scopes_.emplace_back(depth_, before);
    // A prefix cannot be undeclared; only the default namespace may be set empty.
    if (*prefix && !*a[1]) {
      RaiseError(XML_ERROR_SYNTAX);
      return;
    }
    declarations_.emplace_back(prefix, a[1]);
  }
}

void XmlParser::ParseContext::EndNamespaces() {
  // An end without a matching start leaves the counts alone.
  if (depth_ == 0) return;
  // Only an element that pushed a scope at this depth truncates the declarations back to their
  // count before it; the child in the example above only lowers the depth.
  if (!scopes_.empty() && scopes_.back().first == depth_) {
    declarations_.resize(scopes_.back().second);
    scopes_.pop_back();
  }
  --depth_;
}

const std::string* XmlParser::ParseContext::FindNamespace(const char* prefix, size_t prefix_len) const {
  if (prefix_len == 0 && declarations_.empty()) return nullptr;  // the usual unprefixed name
  static const std::string kXml(kXmlNamespace), kXmlns(kXmlnsNamespace);
  // The xml and xmlns prefixes are fixed and checked before the declarations, so a document cannot
  // rebind them.
  if (prefix_len == 3 && std::strncmp(prefix, "xml", 3) == 0) return &kXml;
  if (prefix_len == 5 && std::strncmp(prefix, "xmlns", 5) == 0) return &kXmlns;
  // Newest first, so an inner declaration hides an outer one: with outer p="a" and inner p="b", p
  // resolves to "b" until the inner element ends.
  for (auto d = declarations_.rbegin(); d != declarations_.rend(); ++d) {
    if (d->first.size() == prefix_len && d->first.compare(0, prefix_len, prefix, prefix_len) == 0) {
      return &d->second;
    }
  }
  return nullptr;
}

QName XmlParser::ParseContext::ResolveQName(const char* qname, bool is_attr) {
  const char* colon = std::strchr(qname, ':');
  if (!colon && is_attr) return QName(std::string(), qname);  // unprefixed attributes are in no namespace
  const char* local = colon ? colon + 1 : qname;
  const std::string* ns = FindNamespace(qname, colon ? static_cast<size_t>(colon - qname) : 0);
  // "p:x" with p bound to "urn:a" gives namespace "urn:a" and local "x". xmlns="" binds the
  // default to the empty text, which also yields a no-namespace name.
  if (ns) return QName(*ns, local);
  if (!colon) return QName(std::string(), local);  // no default namespace in scope
  // An undeclared prefix yields the default QName, with both parts empty.
  return QName();
}

void XmlParser::ParseContext::ResolveFullName(const char* qname, bool is_attr, std::string* full) {
  const char* colon = std::strchr(qname, ':');
  if (!colon && is_attr) {
    full->assign(qname);
    return;
  }
  const char* local = colon ? colon + 1 : qname;
  const std::string* ns = FindNamespace(qname, colon ? static_cast<size_t>(colon - qname) : 0);
  if (!ns) {
    // The same cases as ResolveQName, written as Merged would: an undeclared prefix clears *full,
    // and an unprefixed name with no default in scope is kept as written.
    if (colon) full->clear(); else full->assign(qname);
    return;
  }
  if (ns->empty()) {
    full->assign(local);
    return;
  }
  full->assign(*ns);
  full->push_back(':');
  full->append(local);
}

const char* XmlParser::ParseContext::LocalNameInNoNamespace(const char* qname, bool is_attr) {
  const char* colon = qname;
  while (*colon && *colon != ':') ++colon;  // names are short: no library call
  if (!*colon) colon = nullptr;
  // An unprefixed name is in no namespace unless a default one is declared for an element.
  if (!colon && (is_attr || declarations_.empty())) return qname;
  const char* local = colon ? colon + 1 : qname;
  const std::string* ns = FindNamespace(qname, colon ? static_cast<size_t>(colon - qname) : 0);
  // The result points into qname itself, so it is valid as long as the caller's text: "x" under
  // xmlns="" gives "x", and under xmlns="u" gives null.
  if (!ns) return colon ? nullptr : qname;
  return ns->empty() ? local : nullptr;
}

}  // namespace buzz
