#pragma once
// Processes, threads and tokens.
#include <minwindef.h>
