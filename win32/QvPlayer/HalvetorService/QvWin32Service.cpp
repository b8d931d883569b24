#include "QvWin32Service.h"

#include <talk_base/CritScope.h>
#include <talk_base/Logging.h>
#include <talk_base/ScopedMessageData.h>
#include <talk_base/Thread.h>
#include <wtsapi32.h>

#include <cwchar>

#include "AppSetting.h"
#include "LogSetup.h"
#include "ServiceMessages.h"
#include "VideoFormatRecord.h"
#include "WmiAdapterManager.h"
#include "common/QvIPCChannelCreator.h"
#include "common/XMLCommandMsgTranslator.h"

QvWin32Service* QvWin32Service::instance_ = nullptr;

namespace {

const wchar_t kServiceName[] = L"HalvetorService";
const int kCommandPort = 6621;
const DWORD kStopWaitHint = 180000;
const int kStartMonitorDelayMs = 250;
const int kLateStartMonitorDelayMs = 1000;
const int kLaunchReceiverDelayMs = 1000;

}  // namespace

QvWin32Service::QvWin32Service()
    : launchRxApp_(0),
      serviceThread_(nullptr),
      statusHandle_(nullptr),
      status_(),
      serviceName_(),
      running_(0),
      listener_(nullptr),
      translator_(nullptr),
      initDone_(false),
      lastAppId_(0),
      formatRecords_(new unsigned char[kMaxVideoFormatRecords * kVideoFormatRecordSize]),
      servingStream_(nullptr),
      channelStopping_(false) {
  instance_ = this;
  displayName_ = kServiceName;
  std::wcsncpy(serviceName_, kServiceName, 63);
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
  status_.dwCurrentState = SERVICE_STOPPED;
  status_.dwControlsAccepted =
      SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE;
  status_.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
  status_.dwServiceSpecificExitCode = 0;
  status_.dwCheckPoint = 0;
  status_.dwWaitHint = 0;
  BindDeviceLibrary();
}

QvWin32Service::~QvWin32Service() {
  UnbindDeviceLibrary();
  // A listener that never listened leaves the translator behind; it goes with the process.
  delete translator_;
}

bool QvWin32Service::StartService() {
  LOG(LS_INFO) << "StartService begin";
  SERVICE_TABLE_ENTRYW table[] = {{serviceName_, &QvWin32Service::ServiceMain},
                                  {nullptr, nullptr}};
  BOOL started = StartServiceCtrlDispatcherW(table);
  if (!started) {
    LOG(LS_ERROR) << "StartServiceCtrlDispatcher failed. Error:" << GetLastError();
  }
  return started != FALSE;
}

void WINAPI QvWin32Service::ServiceMain(DWORD argc, LPWSTR* argv) {
  AppSetting::GetInstance();
  SetUpLogging("c:\\HelperService.log");
  LOG(LS_INFO) << "ServiceMain begin";
  QvWin32Service* service = instance_;
  {
    talk_base::CritScope lock(&service->statusLock_);
    service->status_.dwCurrentState = SERVICE_START_PENDING;
  }
  SERVICE_STATUS_HANDLE handle =
      RegisterServiceCtrlHandlerExW(service->serviceName_, &QvWin32Service::HandlerEx, nullptr);
  if (!handle) {
    LOG(LS_ERROR) << "RegisterServiceCtrlHandlerEx failed.";
    return;
  }
  {
    talk_base::CritScope lock(&service->statusLock_);
    service->statusHandle_ = handle;
  }
  // Set before the running report, so that a stop arriving at once is not overwritten.
  service->running_ = 1;
  if (service->Initialize()) {
    {
      talk_base::CritScope lock(&service->statusLock_);
      service->status_.dwWin32ExitCode = 0;
      service->status_.dwCheckPoint = 0;
      service->status_.dwWaitHint = 0;
    }
    service->Run();
    service->SetStatus(SERVICE_STOPPED);
  }
  // Nothing more: once the stop is reported the dispatcher returns and the object goes.
}

bool QvWin32Service::Initialize() {
  LOG(LS_INFO) << "Initialize begins";
  SetStatus(SERVICE_START_PENDING);
  bool initialized = OnInit();
  {
    talk_base::CritScope lock(&statusLock_);
    status_.dwWin32ExitCode = GetLastError();
    status_.dwCheckPoint = 0;
    status_.dwWaitHint = 0;
  }
  if (!initialized) {
    SetStatus(SERVICE_STOPPED);
    return false;
  }
  SetStatus(SERVICE_RUNNING);
  return true;
}

DWORD WINAPI QvWin32Service::HandlerEx(DWORD control, DWORD eventType, LPVOID eventData,
                                       LPVOID context) {
  LOG(LS_INFO) << "HandlerEx: dwOpcode:" << control << ", dwEventType:" << eventType;
  QvWin32Service* service = instance_;
  switch (control) {
    case SERVICE_CONTROL_STOP:
      service->StopControl();
      break;
    case SERVICE_CONTROL_PAUSE:
      service->OnPause();
      break;
    case SERVICE_CONTROL_CONTINUE:
      service->OnContinue();
      break;
    case SERVICE_CONTROL_INTERROGATE:
      service->OnInterrogate();
      break;
    case SERVICE_CONTROL_SHUTDOWN:
    case SERVICE_CONTROL_PRESHUTDOWN:
      service->ShutdownControl();
      break;
    case SERVICE_CONTROL_POWEREVENT:
      service->OnPowerEvent(eventType, eventData, context);
      break;
    case SERVICE_CONTROL_SESSIONCHANGE:
      service->SessionChange(eventType, static_cast<const WTSSESSION_NOTIFICATION*>(eventData));
      break;
    default:
      break;
  }
  return NO_ERROR;
}

void QvWin32Service::StopControl() {
  {
    talk_base::CritScope lock(&statusLock_);
    status_.dwWaitHint = kStopWaitHint;
  }
  SetStatus(SERVICE_STOP_PENDING);
  OnStop();
  running_ = 0;
  // Before Run knows its thread, clearing running_ makes Run skip the loop.
  if (talk_base::Thread* thread = serviceThread_) {
    thread->Quit();
  }
}

void QvWin32Service::ShutdownControl() {
  SetCheckPoint(0);
  SetWaitHint(kStopWaitHint);
  SetStatus(SERVICE_STOP_PENDING);
  OnShutdown();
  running_ = 0;
}

void QvWin32Service::SessionChange(DWORD eventType,
                                   const WTSSESSION_NOTIFICATION* notification) {
  DWORD notified = notification ? notification->dwSessionId : kNoSessionId;
  LOG(LS_INFO) << "SERVICE_CONTROL_SESSIONCHANGE " << eventType << " ===============";
  LOG(LS_INFO) << "SessionID:" << WTSGetActiveConsoleSessionId() << ", notify:" << notified
               << ", GetSessionID:" << GetFirstActiveSessionId(-1, -1)
               << ", ConsoleID:" << GetConsoleSessionId();
  if (eventType == WTS_SESSION_LOGON && GetFirstActiveSessionId(-1, -1) != kNoSessionId) {
    PostSessionMessage(MSG_START_MONITOR, kStartMonitorDelayMs, notified);
  }
  // The monitor closes with the console user's logon; the call returns before the handler.
  if (eventType == WTS_SESSION_LOGOFF && notified == WTSGetActiveConsoleSessionId()) {
    ControlPelloraMonitor(L" /x", notified, 0);
  }
}

void QvWin32Service::SetStatus(DWORD state) {
  if (state == SERVICE_STOPPED) return ReportStopped();
  talk_base::CritScope lock(&statusLock_);
  status_.dwCurrentState = state;
  SetServiceStatus(statusHandle_, &status_);
}

// The last report is made outside the lock: the dispatcher may return, and the program
// destroy this object, as soon as it is made.
void QvWin32Service::ReportStopped() {
  SERVICE_STATUS last;
  SERVICE_STATUS_HANDLE handle;
  {
    talk_base::CritScope lock(&statusLock_);
    status_.dwCurrentState = SERVICE_STOPPED;
    status_.dwCheckPoint = 0;  // a check point belongs to a pending state only
    last = status_;
    handle = statusHandle_;
  }
  SetServiceStatus(handle, &last);
}

void QvWin32Service::SetCheckPoint(DWORD checkPoint) {
  talk_base::CritScope lock(&statusLock_);
  status_.dwCheckPoint = checkPoint;
  SetServiceStatus(statusHandle_, &status_);
}

void QvWin32Service::SetWaitHint(DWORD waitHint) {
  talk_base::CritScope lock(&statusLock_);
  status_.dwWaitHint = waitHint;
  SetServiceStatus(statusHandle_, &status_);
}

DWORD QvWin32Service::GetExitCode() {
  talk_base::CritScope lock(&statusLock_);
  return status_.dwWin32ExitCode;
}

void QvWin32Service::Run() {
  CreateAdapterManager();
  // Whether or not the firewall is on, so that the entry is there once it is switched on.
  AddFirewallEntry(true);
  translator_ = new XMLCommandMsgTranslator();
  if (!StartListener()) {
    return;
  }
  PostSessionMessage(MSG_START_MONITOR, kStartMonitorDelayMs, kNoSessionId);
  PostSessionMessage(MSG_START_MONITOR, kLateStartMonitorDelayMs, kNoSessionId);
  ReadConfig();
  if (launchRxApp_) {
    PostSessionMessage(MSG_LAUNCH_RECEIVER, kLaunchReceiverDelayMs, kNoSessionId);
  }
  LOG(LS_INFO) << "QvWin32Service before enter run loop!!! - " << launchRxApp_;
  LOG(LS_INFO) << "QvWin32Service before enter run loop!!!";

  talk_base::Thread* thread = serviceThread_;
  while (running_ && !thread->IsQuitting()) {
    thread->ProcessMessages(talk_base::kForever);
  }

  LOG(LS_INFO) << "QvWin32Service Leave Run loop!";
  // Also after a stop that came before the loop: from here on posts are dropped, and
  // dropping or clearing a request's message completes it, so no request waits for ever.
  thread->Quit();
  thread->Clear(this);
  BreakRequestInProgress();
  StopListener();
  delete translator_;
  translator_ = nullptr;
  ReleaseAdapterManager();
}

bool QvWin32Service::StartListener() {
  listener_ = new QvIPCChannelCreator(kCommandPort);
  if (!listener_->Listen()) {
    LOG(LS_ERROR) << "Init cmd listener failed!";
    delete listener_;
    listener_ = nullptr;
    return false;
  }
  listener_->SignalNewChannel.connect(this, &QvWin32Service::OnNewChannel);
  // The kit wraps the first thread that asks in its thread object: here the service thread.
  // Known before the listener runs, so that nothing posts earlier.
  serviceThread_ = talk_base::Thread::Current();
  listener_->Start();
  return true;
}

void QvWin32Service::StopListener() {
  if (!listener_) {
    return;
  }
  listener_->SignalNewChannel.disconnect_all();
  // Stops the listener thread, waiting for a request in progress, and deletes the listener.
  QvIPCChannelCreator::ReleaseInstance();
  listener_ = nullptr;
}

void QvWin32Service::PostToServiceThread(uint32_t id, int delayMs,
                                         talk_base::MessageData* payload) {
  talk_base::Thread* thread = serviceThread_;
  if (!thread) {
    delete payload;
    return;
  }
  if (delayMs > 0) {
    thread->PostDelayed(delayMs, this, id, payload);
  } else {
    thread->Post(this, id, payload);
  }
}

void QvWin32Service::PostSessionMessage(uint32_t id, int delayMs, DWORD sessionId) {
  PostToServiceThread(id, delayMs,
                      new talk_base::ScopedMessageData<MessageArg1>(new MessageArg1{sessionId}));
}

void QvWin32Service::OnMessage(talk_base::Message* msg) {
  DWORD sessionId = kNoSessionId;
  if (msg->message_id == MSG_START_MONITOR || msg->message_id == MSG_LAUNCH_RECEIVER) {
    auto* payload = static_cast<talk_base::ScopedMessageData<MessageArg1>*>(msg->pdata);
    if (payload && payload->data()) sessionId = payload->data()->sessionId;
  }
  // The soft access point requests have no work: releasing their payload completes them with
  // the result as posted. Nothing reads a payload once its message has been handled; each
  // re-post makes its own.
  delete msg->pdata;
  msg->pdata = nullptr;
  switch (msg->message_id) {
    case MSG_START_MONITOR:
      StartMonitorWhenExplorerReady(sessionId);
      break;
    case MSG_LAUNCH_RECEIVER:
      execLaunchRx(sessionId);
      break;
    default:
      break;
  }
}
