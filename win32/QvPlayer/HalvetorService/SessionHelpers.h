#pragma once
// Helpers of the service's programs in the user's session.
#include <windows.h>

#include <afxmt.h>

#include <string>

// Serialises starting and closing the programs in the user's session.
extern CMutex g_launchMutex;
extern CMutex g_spareLaunchMutex;

// The session of a process; -1 (all bits set) when it cannot be told.
DWORD GetProcessSessionId(DWORD processId);
// The user's application-data folder (of the local system account, for the service)
// followed by subFolder; empty when the folder is not known.
std::wstring GetAppDataSubFolder(const std::wstring& subFolder);
// The text in the user's default locale, for log lines; empty when it cannot be converted.
std::string WideToNarrow(const std::wstring& text);

// The connect state of a session (WTS_CONNECTSTATE_CLASS); -1 when it cannot be queried.
int GetSessionConnectState(DWORD sessionId);
bool IsAnySessionConnectQuery();
// Copies everything in source into destination; true when the copy succeeded.
bool CopyFolderContents(const std::wstring& source, const std::wstring& destination);
// Asks the terminal services of the session to start a program on its logon desktop.
BOOL CreateProcessThroughExecPipe(DWORD sessionId, LPCWSTR applicationName, LPWSTR commandLine,
                                  DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                  LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
// Appends text with its terminator to the request; false when it would not fit.
bool AppendRequestString(unsigned char* request, DWORD capacity, DWORD* used, LPCWSTR text);
void StartSharingServices();
void StopSharingServices();
