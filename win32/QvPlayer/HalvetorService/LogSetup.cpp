#include "LogSetup.h"

#include <talk_base/FileStream.h>
#include <talk_base/Logging.h>

#include <memory>

void SetUpLogging(const char* fileName) {
  talk_base::LogMessage::LogThreads(true);
  talk_base::LogMessage::LogTimestamps(true);
  talk_base::LogMessage::LogToDebug(talk_base::LS_INFO);

  std::unique_ptr<talk_base::FileStream> file(new talk_base::FileStream());
  if (!file->Open(fileName, "wb", nullptr) || !file->DisableBuffering()) {
    file.reset();
  }
  talk_base::LogMessage::LogToStream(file.release(), talk_base::LS_INFO);
}
