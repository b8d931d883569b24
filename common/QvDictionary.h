#pragma once
// The argument dictionary: values by name, in ascending byte order of the names.
// Looking a name up with operator[] inserts a nil value when the name is absent.
#include "common/QvObj.h"
