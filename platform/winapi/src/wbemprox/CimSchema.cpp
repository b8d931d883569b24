/*
 * Holds the fixed WMI schema of the two network adapter classes and the case-insensitive lookups
 * over it. MakeSchema builds both classes once, and FindCimClass searches them by name. CimClass
 * finds its properties and methods by name with the same comparison, and ParametersClass wraps a
 * method's parameter list in a class with no key.
 */
#include "CimSchema.h"

#include <cwctype>

namespace winapi {

const wchar_t kNetworkAdapterClass[] = L"Win32_NetworkAdapter";
const wchar_t kAdapterConfigurationClass[] = L"Win32_NetworkAdapterConfiguration";

namespace {

constexpr CIMTYPE kStringArray = CIM_STRING | CIM_FLAG_ARRAY;
// Every method in this schema has a single uint32 ReturnValue as its output.
const CimProperty kReturnValue = {L"ReturnValue", CIM_UINT32};

std::vector<std::shared_ptr<const CimClass>> MakeSchema() {
  auto adapter = std::make_shared<CimClass>();
  adapter->name = kNetworkAdapterClass;
  adapter->key = L"DeviceID";
  adapter->properties = {{L"DeviceID", CIM_STRING},    {L"Index", CIM_UINT32},
                         {L"Name", CIM_STRING},        {L"Description", CIM_STRING},
                         {L"MACAddress", CIM_STRING},  {L"NetConnectionID", CIM_STRING},
                         {L"NetEnabled", CIM_BOOLEAN}};
  adapter->methods = {{L"Enable", {}, {kReturnValue}}, {L"Disable", {}, {kReturnValue}}};

  auto configuration = std::make_shared<CimClass>();
  configuration->name = kAdapterConfigurationClass;
  configuration->key = L"Index";
  configuration->properties = {{L"Index", CIM_UINT32},         {L"Description", CIM_STRING},
                               {L"MACAddress", CIM_STRING},    {L"IPEnabled", CIM_BOOLEAN},
                               {L"IPAddress", kStringArray},   {L"IPSubnet", kStringArray},
                               {L"DHCPEnabled", CIM_BOOLEAN},  {L"DNSServerSearchOrder", kStringArray}};
  configuration->methods = {
      {L"ReleaseDHCPLease", {}, {kReturnValue}},
      {L"EnableStatic", {{L"IPAddress", kStringArray}, {L"SubnetMask", kStringArray}}, {kReturnValue}},
      {L"SetDNSServerSearchOrder", {{L"DNSServerSearchOrder", kStringArray}}, {kReturnValue}},
  };
  return {adapter, configuration};
}

}  // namespace

// The lengths must match first; then each pair of characters is compared after towlower, so
// "Index" matches "INDEX".
bool SameCimName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// Returns the position of the first match, in declaration order.
int CimClass::FindProperty(const std::wstring& property) const {
  for (size_t i = 0; i < properties.size(); ++i)
    if (SameCimName(properties[i].name, property)) return static_cast<int>(i);
  return -1;
}

const CimMethod* CimClass::FindMethod(const std::wstring& method) const {
  for (const CimMethod& m : methods)
    if (SameCimName(m.name, method)) return &m;
  return nullptr;
}

std::shared_ptr<const CimClass> FindCimClass(const std::wstring& name) {
  // The vector is built on the first call and never freed, so lookups keep working even during
  // static destruction.
  static const auto* schema = new std::vector<std::shared_ptr<const CimClass>>(MakeSchema());
  for (const auto& cimClass : *schema)
    if (SameCimName(cimClass->name, name)) return cimClass;
  return nullptr;
}

// Each call makes a new class with an empty key and no methods.
std::shared_ptr<const CimClass> ParametersClass(const std::vector<CimProperty>& parameters) {
  auto parametersClass = std::make_shared<CimClass>();
  parametersClass->name = L"__PARAMETERS";
  parametersClass->properties = parameters;
  return parametersClass;
}

}  // namespace winapi
