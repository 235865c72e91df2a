// Start-up timeline of the window, read from outside: a library that startup.py preloads into
// korvo37-ip-scanner (LD_PRELOAD) without the product knowing. It notes the wall-clock time
//   ready      when the libraries are loaded and relocated, just before main;
//   load_uri   when the window asks its web view to load the page;
//   committed  when the page's first bytes have arrived (WEBKIT_LOAD_COMMITTED);
//   loaded     when the web process reports the load finished (WEBKIT_LOAD_FINISHED), which
//              WebKit sends after the page's load event has run;
// one "name nanoseconds" line each, appended to the file named by STARTUP_STAMPS. WebKit's own
// processes are started without it. Built by startup.sh:
//   cc -shared -fPIC startup.c $(pkg-config --cflags --libs webkit2gtk-4.1) -ldl

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <webkit2/webkit2.h>

static void note(const char* name) {
    const char* path = getenv("STARTUP_STAMPS");
    if (path == NULL) {
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    FILE* out = fopen(path, "a");
    if (out != NULL) {
        fprintf(out, "%s %lld\n", name, (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        fclose(out);
    }
}

__attribute__((constructor)) static void libraries_loaded(void) {
    note("ready");
    unsetenv("LD_PRELOAD");  // the network and web processes WebKit starts are not measured
}

static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    (void)view;
    (void)data;
    if (event == WEBKIT_LOAD_COMMITTED) {
        note("committed");
    } else if (event == WEBKIT_LOAD_FINISHED) {
        note("loaded");
    }
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static void (*real)(WebKitWebView*, const gchar*) = NULL;
    if (real == NULL) {
        real = (void (*)(WebKitWebView*, const gchar*))dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    }
    note("load_uri");
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), NULL);
    real(view, uri);
}
