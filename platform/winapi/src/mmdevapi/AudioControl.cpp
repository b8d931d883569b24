/*
 * Answers kernel-streaming property requests on one audio driver connection, named by serial_,
 * through the machine's DeviceStack. KsProperty checks the request header and accepts only
 * audio-set device-specific properties with DevSpecificId 0. It passes the node, the direction and
 * the caller's buffer to DevSpecific, which pushes microphone audio, pulls speaker audio, reads
 * the format or registers event handles. Requests that pass the first checks are logged with their
 * result, and the destructor logs the connection's close. Methods and events are always refused.
 */
#include "shared/StoreFailures.h"
#include "mmdevapi/AudioControl.h"

#include <ksmedia.h>
#include <machine/DeviceStack.h>

#include <unistd.h>

#include <cstring>

#include "shared/DeviceEvents.h"
#include "shared/UserBuffer.h"

namespace winapi {
namespace {

// The audio driver's nodes: 7 audio (a microphone takes it, a speaker hands it out), 9 the
// format, 10 and 11 the event handles.
constexpr ULONG kAudioNode = 7;
constexpr ULONG kFormatNode = 9;
constexpr ULONG kEventNodeA = 10;
constexpr ULONG kEventNodeB = 11;
constexpr ULONG kFormatSize = 18;
constexpr ULONG kEventRecordSize = 24;
constexpr ULONG kGet = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;

// Little-endian whatever the host order, so the bytes 01 02 followed by zeros give 0x0201.
uint64_t Le64(const BYTE* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

// A serial of 0 marks no connection, and nothing is logged for it.
AudioControl::~AudioControl() {
  if (serial_ == 0) return;
  machine::DriverRequest closed;
  closed.kind = machine::DriverRequest::kClose;
  closed.serial = serial_;
  machine::DeviceStack(directory_).Log(machine::Driver::kAudio, closed);
}

// Returns a Win32 error code. The audio node also needs the direction that suits the device: a
// microphone takes set, a speaker answers get. Every other node and direction pairing is
// ERROR_NOT_FOUND.
uint32_t AudioControl::DevSpecific(ULONG node, bool get, BYTE* data, ULONG length, ULONG* returned) {
  machine::DeviceStack stack(directory_);
  // Audio buffers are probed as a driver probes a user buffer.
  if (node == kAudioNode && !get && !speaker_) {
    if (length > 0 && !data) return ERROR_INVALID_PARAMETER;
    if (!BufferReadable(data, length)) return ERROR_NOACCESS;
    return stack.PushMicrophoneAudio(serial_, data, length);
  }
  if (node == kAudioNode && get && speaker_) {
    // A null buffer is allowed only with length 0; otherwise the range is probed before the stack
    // touches it.
    if (length > 0 && !data) return ERROR_INVALID_PARAMETER;
    if (!BufferWritable(data, length)) return ERROR_NOACCESS;
    size_t taken = 0;
    uint32_t error = stack.PullSpeakerAudio(serial_, data, length, &taken);
    *returned = static_cast<ULONG>(taken);
    return error;
  }
  if (node == kFormatNode && get) {
    std::vector<uint8_t> format;
    uint32_t error = stack.AudioFormat(serial_, &format);
    if (error) return error;
    *returned = kFormatSize;
    if (!data || length < kFormatSize) return ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(data, format.data(), kFormatSize);
    return ERROR_SUCCESS;
  }
  if ((node == kEventNodeA || node == kEventNodeB) && !get) {
    // The record holds three 64-bit little-endian handles, 8 bytes each, 24 in all. Each must be
    // admitted as a device event before any of them is registered with this process id.
    if (!data || length < kEventRecordSize) return ERROR_INVALID_PARAMETER;
    uint64_t handles[3];
    for (int i = 0; i < 3; ++i) {
      handles[i] = Le64(data + 8 * i);
      if (!AdmitDeviceEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handles[i])))) return ERROR_INVALID_HANDLE;
    }
    return stack.RegisterEventHandles(serial_, handles, static_cast<uint32_t>(::getpid()), DeviceEventChannel());
  }
  return ERROR_NOT_FOUND;
}

HRESULT AudioControl::KsProperty(PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData, ULONG DataLength,
                                 ULONG* BytesReturned) try {
  if (!Property || !BytesReturned) return E_POINTER;
  *BytesReturned = 0;
  if (PropertyLength < sizeof(KSPROPERTY)) return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
  if (serial_ == 0 || !IsEqualGUID(Property->Set, KSPROPSETID_Audio)) return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
  uint32_t error = ERROR_NOT_FOUND;
  auto* data = static_cast<BYTE*>(PropertyData);
  // Flags must equal exactly GET or SET together with TOPOLOGY. Any other combination is
  // ERROR_INVALID_PARAMETER.
  bool get = Property->Flags == kGet;
  bool set = Property->Flags == kSet;
  ULONG node = 0;
  // Everything past the first checks is logged further down, including an unknown Id, so the stack
  // keeps a record of every request made on an open connection.
  if (Property->Id != KSPROPERTY_AUDIO_DEV_SPECIFIC) {
    error = ERROR_NOT_FOUND;
  } else if (PropertyLength < sizeof(KSNODEPROPERTY_AUDIO_DEV_SPECIFIC) || (!get && !set)) {
    error = ERROR_INVALID_PARAMETER;
  } else {
    auto* request = reinterpret_cast<KSNODEPROPERTY_AUDIO_DEV_SPECIFIC*>(Property);
    node = request->NodeProperty.NodeId;
    error = request->DevSpecificId == 0 ? DevSpecific(node, get, data, DataLength, BytesReturned) : ERROR_NOT_FOUND;
  }
  machine::DriverRequest logged;
  logged.kind = get ? machine::DriverRequest::kPropertyGet : machine::DriverRequest::kPropertySet;
  logged.serial = serial_;
  logged.code = node;
  logged.data.assign(reinterpret_cast<const BYTE*>(Property), reinterpret_cast<const BYTE*>(Property) + PropertyLength);
  logged.outputLength = get ? DataLength : 0;
  // Audio is kept apart; a record is noted only as far as it is the caller's memory.
  if (set && node != kAudioNode && data && BufferReadable(data, DataLength)) logged.payload.assign(data, data + DataLength);
  // A set logs the caller's length; a get logs the bytes actually returned.
  logged.payloadLength = set ? DataLength : *BytesReturned;
  logged.result = error;
  machine::DeviceStack(directory_).Log(machine::Driver::kAudio, logged);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
} catch (...) {
  return winapi::CurrentFailureHresult();
}

// No method set is offered; BytesReturned is cleared when it is given.
HRESULT AudioControl::KsMethod(PKSMETHOD, ULONG, LPVOID, ULONG, ULONG* BytesReturned) {
  if (BytesReturned) *BytesReturned = 0;
  return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

// No event set is offered either, and the answer matches KsMethod.
HRESULT AudioControl::KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG* BytesReturned) {
  if (BytesReturned) *BytesReturned = 0;
  return HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
}

}  // namespace winapi
