#pragma once
// Files and directories.
#include <minwindef.h>
