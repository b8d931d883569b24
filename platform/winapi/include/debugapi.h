#pragma once
// Debugger output.
#include <minwindef.h>
