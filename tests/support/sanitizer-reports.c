// Preloaded into every program of a test in a sanitizer build: sends each sanitizer runtime's
// reports into the test's report folder (TVX_SANITIZER_REPORTS), where the test wrapper reads them.
// Two cases need it. A log_path in ASAN_OPTIONS makes the runtime create the path's folders while
// it starts, before its interceptors are set up; under umockdev's preloaded library those calls
// land in umockdev's wrappers and the program dies at once. And GCC links UndefinedBehaviorSanitizer
// as a runtime of its own beside AddressSanitizer's, whose exported report-path function answers
// for both, so UBSAN_OPTIONS' log_path never reaches UBSan's reports. Here the runtime has
// started, and each runtime's own function is called. Built without the sanitizers: it is loaded
// into every program, instrumented or not (a shell, Python, the X server), and does nothing in one
// that carries no sanitizer.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef void (*SetReportPath)(const char*);
typedef void (*Init)(void);

static void SetPath(void* handle, const char* folder, const char* name) {
    SetReportPath set = (SetReportPath)dlsym(handle, "__sanitizer_set_report_path");
    if (set == NULL) return;
    char path[4096];
    if (snprintf(path, sizeof path, "%s/%s", folder, name) >= (int)sizeof path) return;
    set(path);
}

__attribute__((constructor)) static void SendSanitizerReports(void) {
    const char* folder = getenv("TVX_SANITIZER_REPORTS");
    if (folder == NULL || *folder == '\0') return;
    // The runtime sets its report path from its options when it starts: it must have started
    // before the path is set here (idempotent when it has).
    Init asanInit = (Init)dlsym(RTLD_DEFAULT, "__asan_init");
    Init tsanInit = (Init)dlsym(RTLD_DEFAULT, "__tsan_init");
    if (asanInit != NULL) {
        asanInit();
        SetPath(RTLD_DEFAULT, folder, "asan");
    } else if (tsanInit != NULL) {
        tsanInit();
        SetPath(RTLD_DEFAULT, folder, "tsan");
    }
    void* ubsan = dlopen("libubsan.so.1", RTLD_NOLOAD | RTLD_LAZY);
    if (ubsan != NULL) {
        SetPath(ubsan, folder, "ubsan");
        dlclose(ubsan);
    }
}
