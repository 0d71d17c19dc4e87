/* Preloaded into the processes of an AddressSanitizer test run: a Mesa driver ("*_dri.so") that libGLX
   closes with its display stays mapped until the process ends. LeakSanitizer reports at exit, and what such a
   driver keeps for its process would otherwise show as leaks from "<unknown module>", which no suppression by
   library name can match. Every other library closes as usual. Built without instrumentation, so that
   programs without the sanitizer's run-time (the X server, Ardour) take it too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <string.h>

static int isMesaDriver(void* handle) {
    struct link_map* map = NULL;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == NULL || map->l_name == NULL) return 0;
    const char* name = map->l_name;
    const size_t length = strlen(name);
    static const char kEnding[] = "_dri.so";
    return length >= sizeof kEnding - 1 && strcmp(name + length - (sizeof kEnding - 1), kEnding) == 0;
}

__attribute__((visibility("default"))) int dlclose(void* handle) {
    static int (*realClose)(void*) = NULL;
    if (realClose == NULL) realClose = (int (*)(void*))dlsym(RTLD_NEXT, "dlclose");
    if (handle != NULL && isMesaDriver(handle)) return 0;
    return realClose != NULL ? realClose(handle) : -1;
}
