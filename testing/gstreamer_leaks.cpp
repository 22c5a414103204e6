// Linked into test programs that run GStreamer (vela_gstreamer_test in
// cmake/gstreamer.cmake). GLib's constructor allocates the first block of its
// string-to-quark table, and once GStreamer registers more quarks than the
// block holds GLib moves to a bigger one and leaves the first for readers that
// may still hold it: a leak by design that LeakSanitizer reports at exit.
//
// Only allocations made while shared libraries start up (_dl_init) are
// forgiven, so leaks of GLib objects by the code under test are still caught.
// GLib has no frame pointers, so the fast unwinder stops inside g_malloc and
// never reaches _dl_init: these programs record allocation stacks with the
// full unwinder.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __asan_default_options();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
