#pragma once
// The kind of a command message: a request carries Argument elements, a reply Return elements.
enum CommandMsgKind {
  CMD_MSG_REQUEST = 0,
  CMD_MSG_REPLY = 1,
};
