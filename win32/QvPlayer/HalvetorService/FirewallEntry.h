#pragma once
// The firewall entry that lets the mirroring application beside the service accept
// connections: an allow entry named "Screen Mirroring app" for "Vantrel.exe". Both operations
// fail silently; their callers go on either way.

// Adds the entry unless one is there; with force set also while the firewall is off.
void AddFirewallEntry(bool force);
// Removes the entry, after printing its path and name to the console.
void RemoveFirewallEntry();
