// What escapes a command handler: logged, the request ends, the caller goes on.
#include <talk_base/LogCapture.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CommandGuard.h"

namespace {

// One handler with the result RunCommandGuarded must return for it (true only when the handler
// returns normally) and a fragment the log must contain.
struct Case {
  const char* label;
  std::function<void()> handler;
  bool returned;
  const char* logged;  // null: nothing
};

// The command name is logged escaped, so "\x01" appears as "\\x01", and the exception's newline
// appears as "\\n". A type mismatch logs its own message without the command name.
TEST(CommandGuardTest, WhatAHandlerThrowsIsCaughtAndLogged) {
  const std::vector<Case> cases = {
      {"returns", [] {}, true, nullptr},
      {"type mismatch", [] { throw NumBaseException("QvObj type not match"); }, false,
       "T: Command argument of wrong type, no reply"},
      {"standard exception", [] { throw std::runtime_error("bad\nline"); }, false,
       "T: Command Cmd\\x01 failed: bad\\nline, no reply"},
      {"out of memory", [] { throw std::bad_alloc(); }, false, "T: Command Cmd\\x01 failed: "},
      {"anything else", [] { throw 42; }, false, "T: Command Cmd\\x01 failed, no reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh capture for each case, so a case sees only the messages its own run logged.
    talk_base::LogCapture log;
    EXPECT_EQ(c.returned, RunCommandGuarded("T: ", "Cmd\x01", c.handler));
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged));
    } else {
      EXPECT_TRUE(log.Messages().empty());
    }
  }
}

}  // namespace
