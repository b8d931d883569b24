#include <afxwin.h>

// A thread of the framework does nothing of its own; the service drives its threads itself.
BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return 0; }
