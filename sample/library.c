/* A sample library for the demo launcher; LIBRARY_TEXT names it. */
__declspec(dllexport) const char* __cdecl Describe(void) { return LIBRARY_TEXT; }
