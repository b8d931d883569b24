#pragma once
// The classes the machine's WMI knows: their properties with CIM types, key property and
// methods with their parameters. Names match without regard to case, as in WMI.
#include <wbemcli.h>

#include <memory>
#include <string>
#include <vector>

namespace winapi {

struct CimProperty {
  std::wstring name;
  CIMTYPE type;
};

struct CimMethod {
  std::wstring name;
  std::vector<CimProperty> in;   // input parameters, in order
  std::vector<CimProperty> out;  // output parameters; "ReturnValue" first
};

struct CimClass {
  std::wstring name;
  std::wstring key;  // empty for the parameters of a method
  std::vector<CimProperty> properties;
  std::vector<CimMethod> methods;

  // The position of the property, or -1.
  int FindProperty(const std::wstring& property) const;
  const CimMethod* FindMethod(const std::wstring& method) const;
};

bool SameCimName(const std::wstring& a, const std::wstring& b);

// The class of that name in ROOT\CIMV2, or null.
std::shared_ptr<const CimClass> FindCimClass(const std::wstring& name);
// The "__PARAMETERS" class of a method's input or output parameters.
std::shared_ptr<const CimClass> ParametersClass(const std::vector<CimProperty>& parameters);

extern const wchar_t kNetworkAdapterClass[];
extern const wchar_t kAdapterConfigurationClass[];

}  // namespace winapi
