/*
 * Declares the Core Audio topology interfaces. An IDeviceTopology holds indexed connectors and
 * subunits, and each IPart links to neighbouring parts, so code can walk a signal path from an
 * endpoint toward its adapter. IConnector::GetConnectedTo crosses from one topology to the next,
 * and GetPartType tells which interface a part supports. Strings come back through LPWSTR out
 * parameters that the caller frees with CoTaskMemFree.
 */
#pragma once
// Core Audio device topology: the parts and connectors between an endpoint and its adapter.
#include <objbase.h>

struct IPart;
struct IConnector;
struct ISubunit;
struct IPartsList;
struct IControlInterface;
struct IControlChangeNotify;

// These enumerators are unscoped, so In, Out, Connector, Subunit, Network and the rest become
// plain names in the enclosing namespace. Any other identifier in scope with one of those names
// collides with them.
typedef enum __MIDL___MIDL_itf_devicetopology_0000_0000_0011 { In = 0, Out = 1 } DataFlow;
typedef enum __MIDL___MIDL_itf_devicetopology_0000_0000_0012 { Connector = 0, Subunit = 1 } PartType;
typedef enum __MIDL___MIDL_itf_devicetopology_0000_0000_0013 {
  Unknown_Connector = 0,
  Physical_Internal = 1,
  Physical_External = 2,
  Software_IO = 3,
  Software_Fixed = 4,
  Network = 5,
} ConnectorType;

extern "C" const IID IID_IDeviceTopology;
extern "C" const IID IID_IConnector;
extern "C" const IID IID_IPart;

struct IDeviceTopology : public IUnknown {
  // The counts bound the indices: GetConnector and GetSubunit take 0 to count minus one, so a
  // count of 2 allows indices 0 and 1.
  virtual HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* pCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnector(UINT nIndex, IConnector** ppConnector) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* pCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubunit(UINT nIndex, ISubunit** ppSubunit) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPartById(UINT nId, IPart** ppPart) = 0;
  // The id in task memory (CoTaskMemFree).
  virtual HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* ppwstrDeviceId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSignalPath(IPart* pIPartFrom, IPart* pIPartTo, BOOL bRejectMixedPaths,
                                                  IPartsList** ppParts) = 0;
};

struct IConnector : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetType(ConnectorType* pType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow* pFlow) = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectTo(IConnector* pConnectTo) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE IsConnected(BOOL* pbConnected) = 0;
  // Gives the connector on the other side. Check IsConnected first, since an unconnected connector
  // has nothing to return.
  virtual HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** ppConTo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR* ppwstrConnectorId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR* ppwstrDeviceId) = 0;
};

struct IPart : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetName(LPWSTR* ppwstrName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLocalId(UINT* pnId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR* ppwstrGlobalId) = 0;
  // PartType says whether to QueryInterface the part for IConnector (Connector) or for ISubunit
  // (Subunit). EnumPartsIncoming and EnumPartsOutgoing step one hop along the graph in either
  // direction.
  virtual HRESULT STDMETHODCALLTYPE GetPartType(PartType* pPartType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSubType(GUID* pSubType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT* pCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetControlInterface(UINT nIndex, IControlInterface** ppInterfaceDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** ppParts) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** ppParts) = 0;
  // The device topology object the part belongs to.
  virtual HRESULT STDMETHODCALLTYPE GetTopologyObject(IDeviceTopology** ppTopology) = 0;
  virtual HRESULT STDMETHODCALLTYPE Activate(DWORD dwClsContext, REFIID refiid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID riid, IControlChangeNotify* pNotify) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify* pNotify) = 0;
};
