/* A DLL without VEXAPluginMain: the runtime skips it without a word. */
__declspec(dllexport) int NotAPlugin(void) { return 1; }
