// Under the sanitizer build: fontconfig keeps a cache for the life of the
// process, which LeakSanitizer reports at exit. It is not ours to free.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
