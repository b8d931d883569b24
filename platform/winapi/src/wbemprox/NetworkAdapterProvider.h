#pragma once
// Win32_NetworkAdapter and Win32_NetworkAdapterConfiguration over the machine's adapters: the
// instances, read afresh at each call, and their methods, which change the machine.
#include <wbemcli.h>

#include <memory>
#include <string>
#include <vector>

#include "CimSchema.h"
#include "WbemClassObject.h"

namespace winapi {

// Every instance of the class, each with one reference.
HRESULT EnumerateInstances(const std::shared_ptr<const CimClass>& cimClass, std::vector<IWbemClassObject*>* instances);
// The instance with that key value; WBEM_E_NOT_FOUND when there is none.
HRESULT GetInstance(const std::shared_ptr<const CimClass>& cimClass, const std::wstring& keyValue,
                    IWbemClassObject** instance);
// Runs the method on the instance with that key value and gives its ReturnValue;
// WBEM_E_NOT_FOUND without such an instance, WBEM_E_INVALID_METHOD_PARAMETERS when an input
// parameter is missing or of the wrong type.
HRESULT RunMethod(const CimClass& cimClass, const CimMethod& method, const std::wstring& keyValue,
                  const WbemClassObject* in, uint32_t* returnValue);

}  // namespace winapi
