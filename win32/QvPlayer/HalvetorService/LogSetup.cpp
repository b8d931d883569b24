#include "LogSetup.h"

#include <talk_base/Logging.h>

#include <memory>

#include "RotatingLogFile.h"

void SetUpLogging(const char* fileName) {
  talk_base::LogMessage::LogThreads(true);
  talk_base::LogMessage::LogTimestamps(true);
  talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);

  std::unique_ptr<RotatingLogFile> file(new RotatingLogFile());
  if (!file->Open(fileName)) {
    file.reset();
  }
  talk_base::LogMessage::LogToStream(file.release(), talk_base::LS_INFO);
}
