// Linked into every libFuzzer program (the fuzz preset) and nothing else: the
// leak checker's default suppressions for leaks inside system libraries the
// readers reach but the project cannot fix. Only fontconfig's: the cache it
// keeps for the process when a text layout first asks for fonts (the update
// description's rendering).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
