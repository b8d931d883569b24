#pragma once
// The OS version probe: reads the Windows version once, answers a few questions about what it
// offers, and names the Windows edition for the log.
#include <windows.h>

// Room of the buffer GetOSDisplayString fills, terminator included.
const int kOSDisplayStringChars = 256;

// Reads the version and the processor into the process-wide records and logs the edition's name.
void GetOSVersion();
// Writes a readable name of the Windows edition into buffer (kOSDisplayStringChars wide
// characters). 0 for a system it cannot name, else 1.
int GetOSDisplayString(LPWSTR buffer);

// These read only what GetOSVersion recorded, so they answer false until it has run.
bool IsSupport64bitOSFsRedirection();
bool IsSupportAudioClient();
bool IsSupportSetSampleRate();
bool IsVistaOrServer2008Version();
