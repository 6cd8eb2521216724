// Under the sanitizer build: fontconfig keeps a cache for the life of the
// process, which LeakSanitizer reports at exit. It is not ours to free. Nor is the
// locale search path the C library builds from LOCPATH (a test that makes a locale
// of its own points LOCPATH at it) and keeps for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:__argz_add_sep\n";
}
