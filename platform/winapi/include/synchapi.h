#pragma once
// Events, mutexes, critical sections, waits, Sleep.
#include <minwindef.h>
