/*
 * Declares the firewall COM interfaces, all built on IDispatch, in two families. INetFwPolicy2
 * leads to INetFwRules, a collection of INetFwRule objects keyed by name, and to per-profile
 * settings chosen by NET_FW_PROFILE_TYPE2 bits. INetFwMgr leads to INetFwPolicy and then to one
 * INetFwProfile per NET_FW_PROFILE_TYPE, whose authorized-application and open-port collections
 * take objects made from their own CLSIDs and passed to Add. Properties come in get_ and put_
 * pairs, with BSTR strings and VARIANT_BOOL flags.
 */
#pragma once
// The Windows Firewall COM interfaces: rules (INetFwPolicy2) and, for older Windows, the
// profiles with their authorised applications and globally open ports (INetFwMgr).
#include <oaidl.h>

// These are sequential values, not bit flags as in NET_FW_PROFILE_TYPE2; NET_FW_PROFILE_TYPE_MAX
// is one past the last real member, here 3.
typedef enum NET_FW_PROFILE_TYPE_ {
  NET_FW_PROFILE_DOMAIN = 0,
  NET_FW_PROFILE_STANDARD = 1,
  NET_FW_PROFILE_CURRENT = 2,
  NET_FW_PROFILE_TYPE_MAX = 3,
} NET_FW_PROFILE_TYPE;

// These are bit flags that combine, so PRIVATE | PUBLIC is 0x6; NET_FW_PROFILE2_ALL sets every bit
// except the sign bit, so it covers any profile bit.
typedef enum NET_FW_PROFILE_TYPE2_ {
  NET_FW_PROFILE2_DOMAIN = 0x1,
  NET_FW_PROFILE2_PRIVATE = 0x2,
  NET_FW_PROFILE2_PUBLIC = 0x4,
  NET_FW_PROFILE2_ALL = 0x7fffffff,
} NET_FW_PROFILE_TYPE2;

// NET_FW_IP_VERSION_ANY covers both families; _MAX is one past the last real value.
typedef enum NET_FW_IP_VERSION_ {
  NET_FW_IP_VERSION_V4 = 0,
  NET_FW_IP_VERSION_V6 = 1,
  NET_FW_IP_VERSION_ANY = 2,
  NET_FW_IP_VERSION_MAX = 3,
} NET_FW_IP_VERSION;

// These are the values that get_Scope and put_Scope exchange on open ports and authorized
// applications; _MAX ends the range.
typedef enum NET_FW_SCOPE_ {
  NET_FW_SCOPE_ALL = 0,
  NET_FW_SCOPE_LOCAL_SUBNET = 1,
  NET_FW_SCOPE_CUSTOM = 2,
  NET_FW_SCOPE_MAX = 3,
} NET_FW_SCOPE;

// The values are IP protocol numbers, 6 for TCP and 17 for UDP; ANY uses 256, which lies past
// every 8-bit protocol number, so it cannot collide with one.
typedef enum NET_FW_IP_PROTOCOL_ {
  NET_FW_IP_PROTOCOL_TCP = 6,
  NET_FW_IP_PROTOCOL_UDP = 17,
  NET_FW_IP_PROTOCOL_ANY = 256,
} NET_FW_IP_PROTOCOL;

// Starts at 1, so a zeroed direction is none of these.
typedef enum NET_FW_RULE_DIRECTION_ {
  NET_FW_RULE_DIR_IN = 1,
  NET_FW_RULE_DIR_OUT = 2,
  NET_FW_RULE_DIR_MAX = 3,
} NET_FW_RULE_DIRECTION;

// BLOCK is 0, so a zeroed NET_FW_ACTION reads as block.
typedef enum NET_FW_ACTION_ {
  NET_FW_ACTION_BLOCK = 0,
  NET_FW_ACTION_ALLOW = 1,
  NET_FW_ACTION_MAX = 2,
} NET_FW_ACTION;

// These are the values that get_LocalPolicyModifyState reports; only NET_FW_MODIFY_STATE_OK is 0.
typedef enum NET_FW_MODIFY_STATE_ {
  NET_FW_MODIFY_STATE_OK = 0,
  NET_FW_MODIFY_STATE_GP_OVERRIDE = 1,
  NET_FW_MODIFY_STATE_INBOUND_BLOCKED = 2,
} NET_FW_MODIFY_STATE;

// These are the class ids of the two root objects and of the blank rule, application and port
// objects that are filled in and then handed to a collection's Add.
extern "C" const CLSID CLSID_NetFwPolicy2;
extern "C" const CLSID CLSID_NetFwMgr;
extern "C" const CLSID CLSID_NetFwRule;
extern "C" const CLSID CLSID_NetFwAuthorizedApplication;
extern "C" const CLSID CLSID_NetFwOpenPort;

extern "C" const IID IID_INetFwPolicy2;
extern "C" const IID IID_INetFwRules;
extern "C" const IID IID_INetFwRule;
extern "C" const IID IID_INetFwMgr;
extern "C" const IID IID_INetFwPolicy;
extern "C" const IID IID_INetFwProfile;
extern "C" const IID IID_INetFwAuthorizedApplications;
extern "C" const IID IID_INetFwAuthorizedApplication;
extern "C" const IID IID_INetFwOpenPorts;
extern "C" const IID IID_INetFwOpenPort;

// Interfaces that only appear as results here; nothing declares their members.
struct INetFwRemoteAdminSettings;
struct INetFwIcmpSettings;
struct INetFwServices;
struct INetFwServiceRestriction;

// This is one open port, found in INetFwOpenPorts by port number and protocol together, not by its
// Name.
struct INetFwOpenPort : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Port(LONG* portNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Port(LONG portNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;
  // Has no setter, so this flag can only be read.
  virtual HRESULT STDMETHODCALLTYPE get_BuiltIn(VARIANT_BOOL* builtIn) = 0;
};

// The collection is keyed by a port number and protocol pair: Item(80, NET_FW_IP_PROTOCOL_TCP) and
// Remove(80, NET_FW_IP_PROTOCOL_TCP) address the same entry.
struct INetFwOpenPorts : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
  // Takes a port object whose name, port, protocol and other fields were set beforehand through
  // its put_ calls.
  virtual HRESULT STDMETHODCALLTYPE Add(INetFwOpenPort* port) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol,
                                         INetFwOpenPort** openPort) = 0;
  // Returns the enumerator only as IUnknown, so the caller must query it for the enumeration
  // interface it needs.
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;
};

// This is one authorized program, keyed in its collection by its process image file name rather
// than by its Name.
struct INetFwAuthorizedApplication : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION* ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION ipVersion) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE* scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE scope) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;
};

struct INetFwAuthorizedApplications : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) = 0;
  // Remove and Item take the image file name, the same string that put_ProcessImageFileName
  // stores.
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(BSTR imageFileName, INetFwAuthorizedApplication** app) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;
};

// Holds the settings of one older-style profile, reached through INetFwPolicy.
// get_GloballyOpenPorts and get_AuthorizedApplications lead to the collections above, while the
// other interface getters return types that are declared here only by name.
struct INetFwProfile : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL* notAllowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL notAllowed) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings** remoteAdminSettings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings** icmpSettings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Services(INetFwServices** services) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** apps) = 0;
};

// get_CurrentProfile returns the active profile, and GetProfileByType returns one chosen by value,
// such as NET_FW_PROFILE_STANDARD.
struct INetFwPolicy : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE profileType, INetFwProfile** profile) = 0;
};

// This is the root of the older family: get_LocalPolicy leads to INetFwPolicy, and the two
// Is...Allowed queries answer through out VARIANTs rather than through the return value.
struct INetFwMgr : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE* profileType) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaults() = 0;
  // allowed and restricted are VARIANT outs, so the caller checks each one's vt tag before reading
  // its value.
  virtual HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR imageFileName, NET_FW_IP_VERSION ipVersion, LONG portNumber,
                                                  BSTR localAddress, NET_FW_IP_PROTOCOL ipProtocol,
                                                  VARIANT* allowed, VARIANT* restricted) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION ipVersion, BSTR localAddress, BYTE type,
                                                      VARIANT* allowed, VARIANT* restricted) = 0;
};

// This is a rule of the newer family, looked up by name in INetFwRules. Ports, addresses and ICMP
// types travel as BSTR strings, and Interfaces alone is a VARIANT.
struct INetFwRule : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Description(BSTR desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ApplicationName(BSTR* imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ApplicationName(BSTR imageFileName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ServiceName(BSTR* serviceName) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ServiceName(BSTR serviceName) = 0;
  // This is a LONG rather than NET_FW_IP_PROTOCOL, so any protocol number fits, and the enum's
  // values can still be passed.
  virtual HRESULT STDMETHODCALLTYPE get_Protocol(LONG* protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Protocol(LONG protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalPorts(BSTR* portNumbers) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LocalPorts(BSTR portNumbers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* portNumbers) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR portNumbers) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalAddresses(BSTR* localAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_LocalAddresses(BSTR localAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR* remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR remoteAddrs) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IcmpTypesAndCodes(BSTR* icmpTypesAndCodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IcmpTypesAndCodes(BSTR icmpTypesAndCodes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* dir) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION dir) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Interfaces(VARIANT* interfaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Interfaces(VARIANT interfaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InterfaceTypes(BSTR* interfaceTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_InterfaceTypes(BSTR interfaceTypes) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) = 0;
  // This is a bitmask of NET_FW_PROFILE_TYPE2 flags, for example 0x3 for domain plus private.
  virtual HRESULT STDMETHODCALLTYPE get_Profiles(long* profileTypesBitmask) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Profiles(long profileTypesBitmask) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_EdgeTraversal(VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_EdgeTraversal(VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) = 0;
};

// The collection is keyed by the name given to a rule's put_Name; Item and Remove take that same
// BSTR.
struct INetFwRules : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Count(long* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) = 0;
  virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE Item(BSTR name, INetFwRule** rule) = 0;
  virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** newEnum) = 0;
};

// This is the root of the newer family. The per-profile getters and setters take one
// NET_FW_PROFILE_TYPE2 value, get_Rules leads to the rule collection, and the group calls take a
// long bitmask of the same flags.
struct INetFwPolicy2 : public IDispatch {
  // Fills in a bitmask of NET_FW_PROFILE_TYPE2 flags, which can have more than one bit set.
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(long* profileTypesBitmask) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT* interfaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ExcludedInterfaces(NET_FW_PROFILE_TYPE2 profileType, VARIANT interfaces) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* block) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BlockAllInboundTraffic(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL block) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(NET_FW_PROFILE_TYPE2 profileType, VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                                     VARIANT_BOOL* disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(NET_FW_PROFILE_TYPE2 profileType,
                                                                                     VARIANT_BOOL disabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ServiceRestriction(INetFwServiceRestriction** serviceRestriction) = 0;
  // group is matched against the strings that rules carry through put_Grouping.
  virtual HRESULT STDMETHODCALLTYPE EnableRuleGroup(long profileTypesBitmask, BSTR group, VARIANT_BOOL enable) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsRuleGroupEnabled(long profileTypesBitmask, BSTR group, VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreLocalFirewallDefaults() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION* action) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultInboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION action) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION* action) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profileType, NET_FW_ACTION action) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsRuleGroupCurrentlyEnabled(BSTR group, VARIANT_BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_LocalPolicyModifyState(NET_FW_MODIFY_STATE* modifyState) = 0;
};
