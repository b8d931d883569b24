/*
 * Sets the log options and installs a rotating log file as the stream, logging an error when the
 * file cannot be opened.
 */
#include "LogSetup.h"

#include <talk_base/Logging.h>

#include <memory>

#include "RotatingLogFile.h"

void SetUpLogging(const char* fileName) {
  talk_base::LogMessage::LogThreads(true);
  talk_base::LogMessage::LogTimestamps(true);
  talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);

  std::unique_ptr<RotatingLogFile> file(new RotatingLogFile());
  const bool opened = file->Open(fileName);
  // Read at once, before the reset or logging can change it.
  const DWORD error = GetLastError();
  if (!opened) {
    file.reset();
  }
  talk_base::LogMessage::LogToStream(file.release(), talk_base::LS_INFO);
  if (!opened) {
    LOG(LS_ERROR) << "SetUpLogging: " << fileName << " cannot be opened (error " << error
                  << "): the log goes to the debugger only";
  }
}
