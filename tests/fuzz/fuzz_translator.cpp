// Feeds arbitrary bytes to the translator's parse operations. Whatever one accepts must build
// into a text that parses again.
#include "common/CommandMsgKind.h"
#include "common/XMLCommandMsgTranslator.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One translator for every input, as the service reuses its parser.
  static XMLCommandMsgTranslator translator;
  const char* text = reinterpret_cast<const char*>(data);
  std::string name, user, password;
  QvDictionary values;
  bool reply = false;
  int32_t kind = 0;

  translator.ParseCommandMsgKind(&kind, text, size, &name, &values, &reply);
  translator.ParseCommandMsgWithCredentials(0, text, size, &name, &values, &reply, &user, &password);
  if (!translator.ParseCommandMsg(0, text, size, &name, &values, &reply)) return 0;

  char* built = nullptr;
  const int32_t length = translator.BuildCommandMsg(CMD_MSG_REQUEST, name, values, reply, &built);
  if (!built) std::abort();
  QvDictionary again;
  std::string againName;
  bool againReply = !reply;
  if (!translator.ParseCommandMsg(0, built, static_cast<size_t>(length), &againName, &again, &againReply) ||
      againReply != reply) {
    std::abort();
  }
  std::free(built);
  translator.BuildCommandMsgText(CMD_MSG_REPLY, name, values, false);
  return 0;
}
