#pragma once
// Environment and current directory.
#include <minwindef.h>
