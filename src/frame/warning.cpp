/*
 * Reports a message in a box on Windows, elsewhere through the handler the host last set or, with
 * none, on stderr.
 */
#include "warning.h"

#include "tavrelo.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdio>
#endif

namespace tavrelo {

#if defined(_WIN32)

void depth_warning(const char* text) {
  MessageBoxA(nullptr, text, kWarningCaption, MB_OK);
}

#else

namespace {
HostHandler<TavreloWarningHandler> handler;
}  // namespace

void depth_warning(const char* text) {
  // The pair is copied under the lock and called after its release, so a handler may itself set
  // another.
  const auto [h, context] = handler.get();
  if (h) {
    h(kWarningCaption, text, context);
  } else {
    std::fprintf(stderr, "%s: %s\n", kWarningCaption, text);
  }
}

#endif

}  // namespace tavrelo

#if !defined(_WIN32)
extern "C" void tavreloSetWarningHandler(TavreloWarningHandler h, void* context) {
  // A null h brings back the stderr output.
  tavrelo::handler.set(h, context);
}
#endif
