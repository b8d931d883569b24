#pragma once
// USER: system metrics, cursors.
#include <minwindef.h>
