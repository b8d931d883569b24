/*
 * Keeps its own copy of the message, so what() stays valid after the caller's text is gone.
 */
#include "common/NumBaseException.h"

NumBaseException::NumBaseException(const char* message) : message_(message) {}

const char* NumBaseException::what() const noexcept { return message_.c_str(); }
