#pragma once
// The registry.
#include <minwindef.h>
