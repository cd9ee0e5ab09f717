// The host's code inside the web engine's web process, where the page's
// JavaScript runs; WebKit loads it from the folder the host names
// (web_process_folder in host.cpp). It knows nothing of the host's window,
// its bridge or the program's commands: it takes one message of the host's,
// kCollectGarbageMessage, runs a full collection of the page's JavaScript
// heap, has the engine drop what it keeps for later (as it does when the
// system runs short of memory) and gives the memory that frees back to the
// system.
//
// The engine collects only as the page allocates, so a page left idle after
// closing tabs kept what they held (emulators, WebGL contexts, elements,
// editors) for as long as it stayed idle: megabytes a tab. The page asks the
// host for a collection once it has let go of a closed tab, and the host
// passes the word on here; the host's own API has no call for it.
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "host/web_process_message.h"

namespace {

using Collect = void (*)(JSContextRef);
using Release = void (*)();
using PressureHandler = void* (*)();
// WTF::MemoryPressureHandler::releaseMemory(Critical, Synchronous) on the
// handler singleton(). Both enums are No = 0 and Yes = 1; an int of 0 or 1
// in their place is read the same by the callee whatever their width.
using ReleaseMemory = void (*)(void* handler, int critical, int synchronous);

// The engine's library exports a synchronous full collection beside the
// public JSGarbageCollect, which only hastens the next collection that the
// page's own allocations start; and the release of its allocator's free
// pages, which its memory-pressure handling calls. And the release its
// web process runs when the system is short of memory: the caches the page's
// engine keeps for later (fonts and glyphs, styles, decoded images, the
// compiled code of the page's scripts, the painting's buffers and layers)
// are dropped and built again as they are used. All are looked up, not
// linked: an engine without them keeps working with the public collection
// and no release.
struct Engine {
  Collect collect = JSGarbageCollect;
  Release release_free_memory = nullptr;
  PressureHandler pressure_handler = nullptr;
  ReleaseMemory release_memory = nullptr;
};

Engine g_engine;

Engine find_engine() {
  Engine engine;
  if (void* f = dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging")) {
    engine.collect = reinterpret_cast<Collect>(f);
  }
  // WTF::releaseFastMallocFreeMemory()
  if (void* f = dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv")) {
    engine.release_free_memory = reinterpret_cast<Release>(f);
  }
  void* handler = dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv");
  void* release = dlsym(
      RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE");
  if (handler != nullptr && release != nullptr) {
    engine.pressure_handler = reinterpret_cast<PressureHandler>(handler);
    engine.release_memory = reinterpret_cast<ReleaseMemory>(release);
  }
  return engine;
}

void collect_garbage(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The one way to the page's engine context that the engine's C functions
  // take (the frame's newer getter gives the GLib wrapper, which has no
  // collector); the engine's GTK 4.1 API marks these old but keeps them.
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context =
      frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) return;
  g_engine.collect(context);
  // The release the engine runs under critical memory pressure: its caches
  // dropped now, its own collection left to run soon, concurrently (run at
  // once, the page was held twice as long). A page that has just let a tab
  // go has the most to give back; what the other tabs use is built again as
  // they draw.
  if (g_engine.release_memory != nullptr) {
    g_engine.release_memory(g_engine.pressure_handler(), /*critical=*/1, /*synchronous=*/0);
  }
  // What the collection freed: the engine's allocator keeps free pages for
  // reuse, and the C library's heap (the renderer's buffers, the GL
  // driver's) keeps its free top and holes.
  if (g_engine.release_free_memory != nullptr) g_engine.release_free_memory();
  malloc_trim(0);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), quarnel::host::kCollectGarbageMessage) !=
      0) {
    return FALSE;
  }
  collect_garbage(page);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_engine = find_engine();
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
