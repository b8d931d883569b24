#pragma once
// Tick counts, system information and version queries.
#include <minwindef.h>
