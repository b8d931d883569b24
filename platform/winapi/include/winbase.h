/*
 * Gathers the kernel base interface by including the per-area headers, then adds what is declared
 * only here. That covers file flags with copy and move calls, the active console session,
 * private-profile (.ini) access, FormatMessageW and its flags, and process-creation flags. Within
 * each group, most values are single bits meant to be ORed into one DWORD.
 */
#pragma once
// Kernel base services.
#include <windef.h>
#include <winerror.h>
#include <errhandlingapi.h>
#include <handleapi.h>
#include <synchapi.h>
#include <sysinfoapi.h>
#include <processthreadsapi.h>
#include <processenv.h>
#include <libloaderapi.h>
#include <debugapi.h>
#include <fileapi.h>
#include <stringapiset.h>
#include <ioapiset.h>
#include <securitybaseapi.h>
#include <namedpipeapi.h>

#include <stdarg.h>

// --- Files: flags, copies and moves --------------------------------------------------------
#define FILE_FLAG_WRITE_THROUGH 0x80000000
// Together with FILE_FLAG_WRITE_THROUGH, these take bits 31 down to 25, so they combine freely:
// overlapped plus sequential scan is 0x40000000 | 0x08000000 = 0x48000000.
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000

// MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED = 0x3 lets MoveFileExW overwrite the target
// and copy-then-delete across volumes.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

// With bFailIfExists TRUE the copy fails when lpNewFileName exists; FALSE overwrites it.
BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// --- Sessions ------------------------------------------------------------------------------
DWORD WINAPI WTSGetActiveConsoleSessionId();

// --- Initialisation files (private profiles) ----------------------------------------------
// A file name without a directory lives in C:\Windows. Section and key names match without
// regard to case; values lose surrounding blanks and one pair of surrounding quotes.
DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
// Fills the buffer with section names, each ended by a null and the whole list by a second null;
// nSize counts WCHARs.
DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
BOOL WINAPI GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                     LPCWSTR szFile);
BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName);
BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
BOOL WINAPI WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct, UINT uSizeStruct,
                                       LPCWSTR szFile);

// --- Message texts --------------------------------------------------------------------------
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
// A field, not a flag: the low byte sets a maximum line width for the formatted text, and 0 means
// no limit.
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// The system's text of an error code (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
// into the caller's buffer); 0 with ERROR_MR_MID_NOT_FOUND for a code without one.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                            DWORD nSize, va_list* Arguments);

// --- Process creation flags ----------------------------------------------------------------
#define DEBUG_PROCESS 0x00000001
#define CREATE_SUSPENDED 0x00000004
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define CREATE_NEW_PROCESS_GROUP 0x00000200
// Required when the environment block handed to process creation holds WCHARs rather than chars.
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000
