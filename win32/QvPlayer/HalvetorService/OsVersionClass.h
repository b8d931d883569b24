#pragma once
// The OS version class that decides between firewall rules and authorised applications:
// 0 below Windows 6, 1 for 6.0, 2 for 6.1, 3 for 6.2 and later 6.x and for 7 to 9, 4 from 10.
int GetOsVersionClass();
