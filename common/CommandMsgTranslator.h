#pragma once
// Turns a command message's text into its parts (kind, command name, values, reply flag and,
// in one variant, a user name and password) and back.
//
// Parse operations empty *values first and store each value as it is read; the other out
// arguments are written only when the text was accepted. Out pointers must not be null.
// Build operations hand out a buffer from the C heap, exactly the returned length without a
// terminator, which the caller frees with free(); when the heap cannot supply it they return
// 0 and set *buffer to null.
#include "common/QvDictionary.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CommandMsgTranslator {
 public:
  virtual ~CommandMsgTranslator() = default;

  virtual std::string BuildCommandMsgText(int32_t kind, const std::string& name,
                                          const QvDictionary& values, bool replyWanted) = 0;
  virtual int32_t BuildCommandMsg(int32_t kind, const std::string& name, const QvDictionary& values,
                                  bool replyWanted, char** buffer) = 0;
  // Also gives the kind of the last Argument or Return element read.
  virtual bool ParseCommandMsgKind(int32_t* kind, const char* data, size_t length, std::string* name,
                                   QvDictionary* values, bool* replyWanted);
  // unused: callers pass 0.
  virtual bool ParseCommandMsg(int32_t unused, const char* data, size_t length, std::string* name,
                               QvDictionary* values, bool* replyWanted) = 0;
  virtual int32_t BuildCommandMsgWithCredentials(int32_t kind, const std::string& name,
                                                 const QvDictionary& values, bool replyWanted,
                                                 char** buffer, const std::string& userName,
                                                 const std::string& password) = 0;
  virtual bool ParseCommandMsgWithCredentials(int32_t unused, const char* data, size_t length,
                                              std::string* name, QvDictionary* values,
                                              bool* replyWanted, std::string* userName,
                                              std::string* password) = 0;
};
