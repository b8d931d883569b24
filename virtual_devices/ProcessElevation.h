#pragma once
// Whether the library's own process runs elevated, with the administrators' rights. Kept
// with the library; none of its exports asks it.
bool IsProcessElevated();
