// Core Audio over the machine: the endpoints of virtual microphones and speakers and those
// tests add, state masks, the topology from an endpoint to its adapter filter, the endpoint's
// name, and the audio driver's device-specific requests through IKsControl.
#include <windows.h>

#include <devicetopology.h>
#include <functiondiscoverykeys_devpkey.h>
#include <ksmedia.h>
#include <ksproxy.h>
#include <machine/Devices.h>
#include <machine/Registry.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DriverRecords.h"
#include "TempMachine.h"

namespace {

using machine::Driver;


// Keeps only the low byte of each wide character, enough for the ASCII ids and names compared
// here; a null pointer gives an empty string.
std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

class MMDeviceEnumeratorTest : public test_support::MachineTest {
 protected:
  // CoInitializeEx must succeed before the enumerator can be created; the install delay is set
  // before any plug-in, which is why Plug waits for installation.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    devices_.SetInstallDelay(10);
    ASSERT_EQ(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                               reinterpret_cast<void**>(&enumerator_)),
              S_OK);
  }
  // The enumerator is released before CoUninitialize; if SetUp stopped before creating it, the
  // pointer is still null and skipped.
  void TearDown() override {
    if (enumerator_) enumerator_->Release();
    CoUninitialize();
  }

  // A plug-in record for the serial and hardware id goes to the bus, then the helper waits, with a
  // limit of 5000, until the device is installed.
  void Plug(uint32_t serial, const char* hardwareId) {
    ASSERT_EQ(test_support::SendToBus(machine::kBusPlugIn, test_support::BusPlugInRecord(serial, hardwareId)), 0u);
    ASSERT_TRUE(devices_.WaitUntilInstalled(5000));
  }

  // Returns the narrowed ids of every endpoint matching the flow and state mask; each device and
  // id string is released inside the loop, and a failed enumeration gives an empty list.
  std::vector<std::string> EndpointIds(EDataFlow flow, DWORD mask) {
    std::vector<std::string> ids;
    IMMDeviceCollection* collection = nullptr;
    EXPECT_EQ(enumerator_->EnumAudioEndpoints(flow, mask, &collection), S_OK);
    if (!collection) return ids;
    UINT count = 0;
    collection->GetCount(&count);
    for (UINT i = 0; i < count; ++i) {
      IMMDevice* device = nullptr;
      EXPECT_EQ(collection->Item(i, &device), S_OK);
      LPWSTR id = nullptr;
      device->GetId(&id);
      ids.push_back(Narrow(id));
      CoTaskMemFree(id);
      device->Release();
    }
    collection->Release();
    return ids;
  }

  // The caller owns the returned reference and must release it; on failure it is null.
  IMMDevice* Device(const std::string& id) {
    IMMDevice* device = nullptr;
    std::wstring wide(id.begin(), id.end());
    EXPECT_EQ(enumerator_->GetDevice(wide.c_str(), &device), S_OK) << id;
    return device;
  }

  // The device id of the filter that connector 0 of the endpoint's topology leads to.
  std::string FilterIdBehind(IMMDevice* endpoint) {
    // Only a topology that will not activate gives ""; after that the walk goes connector 0, the
    // connector it is joined to, that connector's part, the part's topology and its device id,
    // releasing each in reverse order.
    IDeviceTopology* topology = nullptr;
    if (endpoint->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)) != S_OK)
      return "";
    IConnector* connector = nullptr;
    IConnector* other = nullptr;
    IPart* part = nullptr;
    IDeviceTopology* filterTopology = nullptr;
    LPWSTR id = nullptr;
    EXPECT_EQ(topology->GetConnector(0, &connector), S_OK);
    EXPECT_EQ(connector->GetConnectedTo(&other), S_OK);
    EXPECT_EQ(other->QueryInterface(IID_IPart, reinterpret_cast<void**>(&part)), S_OK);
    EXPECT_EQ(part->GetTopologyObject(&filterTopology), S_OK);
    EXPECT_EQ(filterTopology->GetDeviceId(&id), S_OK);
    std::string result = Narrow(id);
    CoTaskMemFree(id);
    filterTopology->Release();
    part->Release();
    other->Release();
    connector->Release();
    topology->Release();
    return result;
  }

  // IKsControl is activated on the filter device behind the endpoint, not on the endpoint, which
  // refuses it; returns null when no endpoint has the serial and flow, and the caller releases the
  // result.
  IKsControl* ControlOf(uint32_t serial, int flow) {
    auto endpoint = devices_.AudioEndpointBySerial(serial, flow);
    if (!endpoint) return nullptr;
    IMMDevice* device = Device(endpoint->id);
    std::string filterId = FilterIdBehind(device);
    device->Release();
    IMMDevice* filter = Device(filterId);
    IKsControl* control = nullptr;
    EXPECT_EQ(filter->Activate(IID_IKsControl, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&control)), S_OK);
    filter->Release();
    return control;
  }

  // The request is zeroed first so reserved fields and padding compare byte for byte with the
  // request the driver records.
  static KSNODEPROPERTY_AUDIO_DEV_SPECIFIC Request(ULONG node, bool get) {
    KSNODEPROPERTY_AUDIO_DEV_SPECIFIC request;
    std::memset(&request, 0, sizeof request);
    request.NodeProperty.Property.Set = KSPROPSETID_Audio;
    request.NodeProperty.Property.Id = KSPROPERTY_AUDIO_DEV_SPECIFIC;
    request.NodeProperty.Property.Flags = (get ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET) | KSPROPERTY_TYPE_TOPOLOGY;
    request.NodeProperty.NodeId = node;
    return request;
  }

  static HRESULT Send(IKsControl* control, ULONG node, bool get, void* data, ULONG length, ULONG* returned) {
    KSNODEPROPERTY_AUDIO_DEV_SPECIFIC request = Request(node, get);
    // The size of the whole node request is passed, not just the KSPROPERTY, so the driver also
    // receives the node id.
    return control->KsProperty(&request.NodeProperty.Property, sizeof request, data, length, returned);
  }

  // Initialised from machine_ when the fixture is built, before SetUp runs.
  machine::Devices devices_ = machine_->Devices();
  IMMDeviceEnumerator* enumerator_ = nullptr;
};

TEST_F(MMDeviceEnumeratorTest, EndpointsByFlowAndState) {
  machine::AudioEndpoint other;
  other.id = "{0.0.1.00000000}.{11111111-2222-3333-4444-555555555555}";
  other.flow = 1;
  other.description = "Line In";
  devices_.AddAudioEndpoint(other);
  Plug(117, "VBUS\\VAUDIO");
  Plug(133, "VBUS\\VSPEAKER");
  // All capture endpoints are the added Line In and the microphone of serial 117; the only active
  // render endpoint is the speaker of 133; eAll counts all three as active.
  EXPECT_EQ(EndpointIds(eCapture, DEVICE_STATEMASK_ALL).size(), 2u);
  EXPECT_EQ(EndpointIds(eRender, DEVICE_STATE_ACTIVE).size(), 1u);
  EXPECT_EQ(EndpointIds(eAll, DEVICE_STATE_ACTIVE).size(), 3u);

  // After the unplug the microphone's endpoint stays listed, as not present, under the same id
  // AudioEndpointBySerial gives.
  ASSERT_EQ(test_support::SendToBus(machine::kBusUnplug, test_support::BusUnplugRecord(117)), 0u);
  EXPECT_EQ(EndpointIds(eCapture, DEVICE_STATE_ACTIVE).size(), 1u);
  std::vector<std::string> gone = EndpointIds(eCapture, DEVICE_STATE_NOTPRESENT);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], devices_.AudioEndpointBySerial(117, 1)->id);

  IMMDeviceCollection* collection = nullptr;
  // A mask of 0, a mask of 16 (above DEVICE_STATEMASK_ALL, 0xF) and a flow past eAll are all
  // refused, and an unknown id gives E_NOTFOUND.
  EXPECT_EQ(enumerator_->EnumAudioEndpoints(eCapture, 0, &collection), E_INVALIDARG);
  EXPECT_EQ(enumerator_->EnumAudioEndpoints(eCapture, 16, &collection), E_INVALIDARG);
  EXPECT_EQ(enumerator_->EnumAudioEndpoints(static_cast<EDataFlow>(3), 1, &collection), E_INVALIDARG);
  IMMDevice* device = nullptr;
  EXPECT_EQ(enumerator_->GetDevice(L"{0.0.1.00000000}.{nothing}", &device), E_NOTFOUND);
}

TEST_F(MMDeviceEnumeratorTest, TopologyLeadsToTheAdapterFilterOfTheSerial) {
  Plug(117, "VBUS\\VAUDIO");
  Plug(133, "VBUS\\VSPEAKER");
  struct Case {
    uint32_t serial;
    int flow;
    const char* word;
  } cases[] = {{117, 1, "vaudio"}, {133, 0, "vspeaker"}};
  for (const Case& c : cases) {
    // Capture is flow 1 and render flow 0; the filter id must contain the lowercase word of the
    // hardware id.
    IMMDevice* endpoint = Device(devices_.AudioEndpointBySerial(c.serial, c.flow)->id);
    std::string filterId = FilterIdBehind(endpoint);
    size_t word = filterId.find(c.word);
    ASSERT_NE(word, std::string::npos) << filterId;
    // The serial is the field after the third "&" that follows the word, up to the next "#".
    size_t field = word;
    for (int i = 0; i < 3; ++i) field = filterId.find('&', field + 1);
    ASSERT_NE(field, std::string::npos);
    EXPECT_EQ(filterId.substr(field + 1, filterId.find('#', field) - field - 1), std::to_string(c.serial));
    IKsControl* control = nullptr;
    // The endpoint itself does not give IKsControl, which is why ControlOf goes to the filter.
    EXPECT_EQ(endpoint->Activate(IID_IKsControl, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&control)), E_NOINTERFACE);
    endpoint->Release();
  }
}

TEST_F(MMDeviceEnumeratorTest, NameSetInOneStoreIsTheMachinesAndOutlivesTheDevice) {
  Plug(117, "VBUS\\VAUDIO");
  std::string id = devices_.AudioEndpointBySerial(117, 1)->id;
  IMMDevice* endpoint = Device(id);
  IPropertyStore* store = nullptr;
  ASSERT_EQ(endpoint->OpenPropertyStore(STGM_READWRITE, &store), S_OK);
  PROPVARIANT name;
  PropVariantInit(&name);
  name.vt = VT_LPWSTR;
  // The PROPVARIANT only points at the literal and is never cleared, so nothing frees it.
  name.pwszVal = const_cast<LPWSTR>(L"Phone Microphone");
  EXPECT_EQ(store->SetValue(PKEY_Device_DeviceDesc, name), S_OK);
  store->Release();
  // The name written through the endpoint's store is the machine's description of that endpoint.
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, "Phone Microphone");

  ASSERT_EQ(endpoint->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT read;
  ASSERT_EQ(store->GetValue(PKEY_Device_DeviceDesc, &read), S_OK);
  EXPECT_EQ(read.vt, VT_LPWSTR);
  EXPECT_EQ(Narrow(read.pwszVal), "Phone Microphone");
  // PropVariantClear frees what GetValue returned and must leave the variant empty.
  PropVariantClear(&read);
  EXPECT_EQ(read.vt, VT_EMPTY);
  EXPECT_EQ(store->SetValue(PKEY_Device_DeviceDesc, name), static_cast<HRESULT>(0x80030005L));  // read-only store
  store->Release();

  // Unplugged: not present, its topology no longer activates; plugged again: the same name.
  ASSERT_EQ(test_support::SendToBus(machine::kBusUnplug, test_support::BusUnplugRecord(117)), 0u);
  DWORD state = 0;
  // The reference taken before the unplug still answers: the state is not present and topology
  // activation gives E_NOTFOUND.
  EXPECT_EQ(endpoint->GetState(&state), S_OK);
  EXPECT_EQ(state, static_cast<DWORD>(DEVICE_STATE_NOTPRESENT));
  IDeviceTopology* topology = nullptr;
  EXPECT_EQ(endpoint->Activate(IID_IDeviceTopology, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&topology)), E_NOTFOUND);
  endpoint->Release();
  Plug(117, "VBUS\\VAUDIO");
  // Plugging the same serial again makes the endpoint active once more and keeps the name set
  // before.
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->description, "Phone Microphone");
  EXPECT_EQ(devices_.AudioEndpointBySerial(117, 1)->state, static_cast<uint32_t>(DEVICE_STATE_ACTIVE));
}

TEST_F(MMDeviceEnumeratorTest, EndpointWithoutPropertyStoreStillGivesItsControl) {
  Plug(117, "VBUS\\VAUDIO");
  machine::AudioEndpoint endpoint = *devices_.AudioEndpointBySerial(117, 1);
  endpoint.propertyStore = false;
  devices_.AddAudioEndpoint(endpoint);
  IMMDevice* device = Device(endpoint.id);
  IPropertyStore* store = nullptr;
  // With the property store turned off the store is refused with E_ACCESSDENIED and the out
  // pointer is null, yet ControlOf still works, since its path uses only the topology.
  EXPECT_EQ(device->OpenPropertyStore(STGM_READWRITE, &store), E_ACCESSDENIED);
  EXPECT_EQ(store, nullptr);
  device->Release();
  IKsControl* control = ControlOf(117, 1);
  ASSERT_NE(control, nullptr);
  control->Release();
}

TEST_F(MMDeviceEnumeratorTest, AudioDriverRequestsByNode) {
  // The rates and channel count are stored before the devices are plugged, so they are in place
  // when node 9 is asked.
  machine::Registry registry(machine_.Directory());
  registry.SetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MinSampleRate", 8000);
  registry.SetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MaxSampleRate", 44100);
  registry.SetDword("HKLM\\SOFTWARE\\Ostrane\\Tamsure", "MaxChannelsPcm", 1);
  Plug(117, "VBUS\\VAUDIO");
  Plug(133, "VBUS\\VSPEAKER");
  IKsControl* microphone = ControlOf(117, 1);
  IKsControl* speaker = ControlOf(133, 0);
  ASSERT_TRUE(microphone && speaker);
  // The recorded request is compared as exactly 48 bytes below, so the structure size is checked
  // first.
  ASSERT_EQ(sizeof(KSNODEPROPERTY_AUDIO_DEV_SPECIFIC), 48u);

  // Node 9: the format built from the stored rates and channels.
  BYTE format[18] = {};
  ULONG returned = 0;
  // Worked through: MaxSampleRate 44100 and MaxChannelsPcm 1 at 16 bits give a block of 1 × 16 / 8
  // = 2 bytes and 44100 × 2 = 88200 bytes a second; the maximum rate is chosen, not the minimum.
  ASSERT_EQ(Send(microphone, 9, true, format, sizeof format, &returned), S_OK);
  EXPECT_EQ(returned, 18u);
  WAVEFORMATEX wave;
  // Copied out rather than cast, since the byte array need not be aligned for WAVEFORMATEX.
  std::memcpy(&wave, format, sizeof wave);
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave.nChannels, 1);
  EXPECT_EQ(wave.nSamplesPerSec, 44100u);
  EXPECT_EQ(wave.nBlockAlign, 2);
  EXPECT_EQ(wave.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(wave.wBitsPerSample, 16);

  // Node 7: audio into the microphone for its consumer, and out of the speaker as rendered.
  std::vector<BYTE> audio = {1, 2, 3, 4, 5, 6};
  // The first read takes the six bytes and leaves nothing for the second, while
  // MicrophoneAudioReceived still gives everything that arrived.
  EXPECT_EQ(Send(microphone, 7, false, audio.data(), 6, &returned), S_OK);
  EXPECT_EQ(devices_.ReadMicrophoneAudio(117), audio);
  EXPECT_TRUE(devices_.ReadMicrophoneAudio(117).empty());
  EXPECT_EQ(devices_.MicrophoneAudioReceived(117), audio);
  // Five bytes are rendered: the first pull of 4 gets 9, 8, 7, 6 and the second returns only the 1
  // byte left.
  devices_.RenderToSpeaker(133, {9, 8, 7, 6, 5});
  BYTE pulled[4] = {};
  ASSERT_EQ(Send(speaker, 7, true, pulled, 4, &returned), S_OK);
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::vector<BYTE>(pulled, pulled + 4), (std::vector<BYTE>{9, 8, 7, 6}));
  ASSERT_EQ(Send(speaker, 7, true, pulled, 4, &returned), S_OK);
  EXPECT_EQ(returned, 1u);
  // Audio moves in whole blocks (2 bytes here), within the caller's own memory.
  EXPECT_EQ(Send(microphone, 7, false, audio.data(), 5, &returned), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Send(speaker, 7, true, pulled, 3, &returned), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  // The second of two pages is made inaccessible, so an 8-byte send that starts 4 bytes before the
  // boundary runs into it and must be refused with ERROR_NOACCESS.
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto* area = static_cast<BYTE*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(static_cast<void*>(area), MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  EXPECT_EQ(Send(microphone, 7, false, area + page - 4, 8, &returned), HRESULT_FROM_WIN32(ERROR_NOACCESS));
  // The first page is now read-only, so a pull of 2 bytes into it cannot be written and is refused
  // the same way.
  ASSERT_EQ(mprotect(area, page, PROT_READ), 0);
  devices_.RenderToSpeaker(133, {1, 2});
  EXPECT_EQ(Send(speaker, 7, true, area, 2, &returned), HRESULT_FROM_WIN32(ERROR_NOACCESS));
  munmap(area, 2 * page);
  // Neither refused send delivered any bytes to the microphone's consumer.
  EXPECT_EQ(devices_.MicrophoneAudioReceived(117), audio);  // nothing more was taken
  // Node 7 is a set only on the microphone and a get only on the speaker; the other directions and
  // node 8 give ERROR_NOT_FOUND.
  EXPECT_EQ(Send(speaker, 7, false, audio.data(), 6, &returned), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(Send(microphone, 7, true, pulled, 4, &returned), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(Send(microphone, 8, true, pulled, 4, &returned), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));

  // Nodes 10 and 11: the events, signalled in this process on a consumer's start.
  HANDLE events[3];
  for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::vector<uint8_t> record = test_support::EventHandleRecord(events);
  // The first 24 bytes of the record built from the three auto-reset events go to nodes 10 and 11.
  EXPECT_EQ(Send(speaker, 10, false, record.data(), 24, &returned), S_OK);
  EXPECT_EQ(Send(speaker, 11, false, record.data(), 24, &returned), S_OK);
  EXPECT_TRUE(devices_.ReportStreamStop(133));
  // WAIT_OBJECT_0 + 1 means events[1] was the first found signalled and events[0] was not at that
  // moment.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 5000), WAIT_OBJECT_0 + 1);

  // A request of another set, or not addressed to a node, is not the driver's.
  KSNODEPROPERTY_AUDIO_DEV_SPECIFIC request = Request(9, true);
  // Without KSPROPERTY_TYPE_TOPOLOGY the request is not node-addressed and is refused as an
  // invalid parameter.
  request.NodeProperty.Property.Flags = KSPROPERTY_TYPE_GET;
  EXPECT_EQ(microphone->KsProperty(&request.NodeProperty.Property, sizeof request, format, 18, &returned),
            HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  request = Request(9, true);
  // Flipping one bit of the set's GUID is enough for ERROR_SET_NOT_FOUND.
  request.NodeProperty.Property.Set.Data1 ^= 1;
  EXPECT_EQ(microphone->KsProperty(&request.NodeProperty.Property, sizeof request, format, 18, &returned),
            HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND));

  // The driver kept the requests as they came, audio apart.
  auto requests = devices_.Requests(Driver::kAudio);
  // The first record is the microphone's node 9 get, byte-identical to a fresh Request(9, true);
  // the second is the node 7 set, which keeps its length of 6 but not the audio bytes.
  ASSERT_GE(requests.size(), 9u);
  KSNODEPROPERTY_AUDIO_DEV_SPECIFIC first = Request(9, true);
  EXPECT_EQ(requests[0].data, std::vector<uint8_t>(reinterpret_cast<BYTE*>(&first), reinterpret_cast<BYTE*>(&first) + 48));
  EXPECT_EQ(requests[0].serial, 117u);
  EXPECT_EQ(requests[1].code, 7u);
  EXPECT_EQ(requests[1].payloadLength, 6u);
  EXPECT_TRUE(requests[1].payload.empty());

  // Unplugged, the control answers that its device is gone.
  ASSERT_EQ(test_support::SendToBus(machine::kBusUnplug, test_support::BusUnplugRecord(117)), 0u);
  // The control taken before the unplug still answers, with ERROR_DEVICE_NOT_CONNECTED, and is
  // released afterwards.
  EXPECT_EQ(Send(microphone, 9, true, format, sizeof format, &returned), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
  microphone->Release();
  speaker->Release();
  for (HANDLE event : events) CloseHandle(event);
}

}  // namespace
