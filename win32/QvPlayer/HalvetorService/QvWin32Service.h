#pragma once
// The Windows service: installation switches, service control, the service thread's message
// loop and the command channel's dispatcher.
#include <winsock2.h>
#include <windows.h>
#include <wtsapi32.h>

#include <sigslot/sigslot.h>
#include <talk_base/CriticalSection.h>
#include <talk_base/MessageHandler.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/QvDictionary.h"

class CommandMsgTranslator;
class QvIPCChannelCreator;
class QvStream;

namespace talk_base {
class MessageData;
class Thread;
}  // namespace talk_base

// Kinds of virtual device of the device library.
enum DeviceKind { kCameraDevice = 1, kMicrophoneDevice = 2, kSpeakerDevice = 4 };

class QvWin32Service : public sigslot::has_slots<sigslot::single_threaded>,
                       public talk_base::MessageHandler {
 public:
  QvWin32Service();
  ~QvWin32Service() override;
  QvWin32Service(const QvWin32Service&) = delete;
  QvWin32Service& operator=(const QvWin32Service&) = delete;

  // The one service object; the control manager calls ServiceMain and HandlerEx without one.
  static QvWin32Service* instance_;

  // Installation switches: true when the first argument was one and it was carried out.
  bool ParseStandardArgs(int argc, wchar_t* argv[]);
  // Whether the control manager knows the service, or could not tell (the last error says why).
  enum class Installation { kInstalled, kNotInstalled, kUnknown };
  Installation LookUpInstallation();
  bool IsInstalled();
  bool Install();
  bool Uninstall();
  bool RunService();
  bool StopService();

  // The firewall entry that lets the mirroring application beside the service accept
  // connections: an allow entry named "Screen Mirroring app" for "Vantrel.exe". Both fail
  // silently; their callers go on either way.
  // Adds the entry unless one is there; with force set also while the firewall is off.
  void AddFirewallEntry(bool force);
  // Removes the entry, after printing its path and name to the console.
  void RemoveFirewallEntry();

  // Hands the calling thread to the control manager's dispatcher until the service stops.
  bool StartService();
  static void WINAPI ServiceMain(DWORD argc, LPWSTR* argv);
  static DWORD WINAPI HandlerEx(DWORD control, DWORD eventType, LPVOID eventData, LPVOID context);

  bool Initialize();
  void Run();
  void OnMessage(talk_base::Message* msg) override;

  void SetStatus(DWORD state);
  void ReportStopped();
  void SetCheckPoint(DWORD checkPoint);
  void SetWaitHint(DWORD waitHint);
  // dwWin32ExitCode of the status: the process exit code.
  DWORD GetExitCode();

  bool OnInit() { return true; }
  void OnStop() {}
  void OnShutdown() {}
  void OnPause() {}
  void OnContinue() {}
  void OnInterrogate() {}
  void OnPowerEvent(DWORD eventType, LPVOID eventData, LPVOID context) {}
  bool OnUserControl(DWORD control) { return control == 130; }

  // Session lookups; -1 (all bits set) when no session qualifies. The arguments are unused.
  DWORD GetFirstActiveSessionId(int, int);
  DWORD GetConsoleSessionId();
  // The full path of the service executable; empty when it cannot be read whole.
  std::wstring GetModuleFilePath();
  // Cuts count trailing components (with their backslashes) off path.
  void StripPathComponents(std::wstring& path, int count);

  // Decrypts and reads the settings file; sets launchRxApp_ and g_rxAppName. True only when
  // the decryption and both reads succeeded.
  bool ReadConfig();
  int LaunchRxApp() const { return launchRxApp_; }

  // The programs in the user's session. Message 0: starts the monitor program once
  // "explorer.exe" runs, else asks again 250 ms later.
  void StartMonitorWhenExplorerReady(DWORD sessionId);
  // Message 3, the receiver watchdog: starts the receiver when it does not run; again 1000 ms
  // later in every case.
  void execLaunchRx(DWORD sessionId);
  // Starts (" /s") or closes (" /x") the monitor program in the user's session; 1 while the
  // monitor control is off, else whether a process was created. The session id and the flag
  // do not change what it does.
  int ControlPelloraMonitor(std::wstring action, DWORD sessionId, int flag);
  // The same for the receiver program, without the gate.
  int ControlReceiver(std::wstring action, DWORD sessionId, int flag);
  // The first process whose executable name is name, ignoring case; -1 when none.
  int FindProcessByName(const std::wstring& name);
  // The first process whose executable name contains text (case-sensitive), in the session
  // or in any (-1); -1 when none.
  int FindProcessInSession(const std::wstring& text, int sessionId);
  DWORD GetProcessSessionId(DWORD processId);
  std::wstring GetMonitorProgramName(DWORD sessionId);
  DWORD GetCheckPoint();

  // The command channel: serves one request on an accepted connection and deletes it.
  void OnNewChannel(QvStream* stream);
  bool HandleCommand(const std::string& name, QvDictionary& args, QvDictionary& results);
  int32_t SetMetricByGateway(const std::string& gatewayIp, int32_t ifIndex, uint32_t metric);

  // The device commands: activate a camera, or a microphone or speaker (kind), through the
  // device library and deactivate it again. 0 when the activation attempts ran, -1 when the
  // command stopped before them; the reply values go to results.
  int32_t UVCActivateDevice(QvDictionary& args, QvDictionary& results);
  int32_t UVCActivateMicSpk(int kind, QvDictionary& args, QvDictionary& results);

 private:
  void StopControl();
  void ShutdownControl();
  void SessionChange(DWORD eventType, const WTSSESSION_NOTIFICATION* notification);
  // Posts to the service thread's queue; nothing is posted before that thread is known.
  void PostToServiceThread(uint32_t id, int delayMs, talk_base::MessageData* payload);
  void PostSessionMessage(uint32_t id, int delayMs, DWORD sessionId);
  bool StartListener();
  void StopListener();

  class ServingScope;
  // Ends the wait of the request being served and turns later connections away.
  void BreakRequestInProgress();
  bool DispatchGuarded(const std::string& name, QvDictionary& args, QvDictionary& results);
  struct SiblingProgram;
  int ControlSiblingProgram(const SiblingProgram& program, const std::wstring& action);
  HANDLE ObtainUserToken();

  bool ReadRequest(QvStream* stream, std::unique_ptr<char[]>* body, int* length);
  void WriteReply(QvStream* stream, const std::string& name, const QvDictionary& results);
  void SetMetricCommand(QvDictionary& args, QvDictionary& results);
  void SetNetworkAdapterCommand(QvDictionary& args, QvDictionary& results);
  void EnableSoftApCommand(QvDictionary& args, QvDictionary& results);
  void DisableSoftApCommand();

  // The device library, bound by the first service object and freed by its destructor.
  void BindDeviceLibrary();
  void UnbindDeviceLibrary();
  bool IsActivateDeviceBound();
  // Reads the required AppID and calls Init when it differs from the last; false without it,
  // with one beyond the bus serials, or when the kind's device of that Index would be serial 0.
  bool InitForAppId(int kind, QvDictionary& args, QvDictionary& results);
  // Fills formatRecords_ for the selected formats; false when none is selected.
  bool AddSelectedVideoFormats(QvDictionary& args, int* count);
  // Up to three activations, each failed one undone; the device is deactivated at the end.
  // Replies ErrorCode 0 and the last activation's result.
  void ActivateWithRetries(const char* tag, int kind, uint32_t index,
                           const std::string& annotator, QvDictionary& results);

  std::string NarrowServiceName();
  void LogSwitchOutcome(const char* suffix);
  // Logs a step's outcome, a failure with the last error code; returns done.
  bool LogSwitchStep(bool done, const char* doneSuffix, const char* failedSuffix);
  bool InstallStep();
  bool StopStep();
  bool RunStep();
  // Removes the firewall entry after a successful removal.
  void UninstallStep();
  // The installation as the switches see it: a lookup that failed is logged with its error,
  // which also becomes the process's exit code, and the switch ends there.
  Installation LookUpForSwitch();
  // Logs " is not installed" when the service is not.
  bool RequireInstalled();
  void InstallSwitch();
  void UninstallSwitch();
  void StopAndUninstallSwitch();
  void StopSwitch();
  void RunSwitch();
  void InstallAndRunSwitch();
  void ReinstallAndRunSwitch();

  int launchRxApp_;
  std::atomic<talk_base::Thread*> serviceThread_;
  SERVICE_STATUS_HANDLE statusHandle_;
  SERVICE_STATUS status_;
  WCHAR serviceName_[64];
  std::wstring displayName_;
  std::atomic<int> running_;
  QvIPCChannelCreator* listener_;
  CommandMsgTranslator* translator_;
  bool initDone_;
  uint32_t lastAppId_;
  std::unique_ptr<unsigned char[]> formatRecords_;
  // The main and the service thread both report; each report sends the whole status.
  talk_base::CriticalSection statusLock_;
  // The stream the listener serves, for a stop to break; and whether the stop came.
  talk_base::CriticalSection channelLock_;
  QvStream* servingStream_;
  bool channelStopping_;
};
