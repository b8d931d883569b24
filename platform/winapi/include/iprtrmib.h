#pragma once
// The routing tables of the IP Helper.
#include <ipifcons.h>
#include <ipmib.h>
