// A library for the loader's tests: one exported function.
extern "C" __attribute__((visibility("default"))) int TestLibraryAnswer() { return 42; }
