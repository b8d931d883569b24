/*
 * The base ParseCommandMsgKind rejects every text and writes none of its out arguments.
 */
#include "common/CommandMsgTranslator.h"

bool CommandMsgTranslator::ParseCommandMsgKind(int32_t*, const char*, size_t, std::string*,
                                               QvDictionary*, bool*) {
  return false;
}
