#pragma once
// The service control manager.
#include <minwindef.h>
