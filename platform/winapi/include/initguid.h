#pragma once
// Makes the identifiers of the interface headers included after it definitions, for a program
// that defines them itself. Here each DLL folder defines the identifiers of the interfaces it
// implements, so including it changes nothing.
