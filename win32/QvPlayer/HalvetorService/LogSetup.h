#pragma once
// The log set-up of the program's start and of the service's start: thread ids and time
// stamps in every line, informational lines and above to the debugger and to the file.

// Opens fileName afresh ("wb", unbuffered) as the one log stream, which replaces and closes
// the stream installed before. A file that cannot be opened leaves only the debugger output.
// Past 16 MiB the file moves to fileName + ".1" and a new one begins (RotatingLogFile).
void SetUpLogging(const char* fileName);
