// Graftwork as a module sees it. A module is a bundle "<Name>.grwmodule" whose executable
// (Contents/Linux/<CFBundleExecutable>, a shared object) exports, with C linkage:
//
//   void  GRWBundleMain(tb::Bundle* moduleBundle);
//       called once, on the host's main thread, after the module is loaded and before the host's
//       run loop first runs; the bundle lives as long as the process
//   void* GRWBundleMessage(const char* name, const tb::PlistData* data);
//       a named message with its data (null when it carried none), on the main thread; the answer
//       is a reply for the sender, null for none (nobody reads replies yet)
//
// and calls the operations below. Everything runs on the host's main thread.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/PropertyList.h"

extern "C" {

using GRWBundleMainProc = void (*)(tb::Bundle* moduleBundle);
using GRWBundleMessageProc = void* (*)(const char* name, const tb::PlistData* data);

// Redirects a patchable piece of code to `replacement` and answers the code it ran before (call
// it to reach the replaced code; patches of one address chain, the later running first).
// Patchable are the toolbox's exported functions that call through a patch slot (by the address
// of the exported function) and the runtime's method implementations (by the implementation's
// address: every method running it now is redirected). Any other address answers null and
// changes nothing.
void* GRWPatchCreate(const void* address, const void* replacement);

// A symbol of a loaded image (a path of GRWCopyLoadedImages); null when the image is not loaded
// or has no such symbol. Names are ELF spellings ("GetAppleMenu", "_Z19UseAppMenuTitleIconv").
void* GRWFindSymbol(const char* imagePath, const char* symbolName);

// Writes "<pid>: " and the formatted text to standard error, in one write.
void grwprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void grwvprintf(const char* format, va_list args);
}

// The paths of the images loaded in the process, in load order (the main program first, as "").
std::vector<std::string> GRWCopyLoadedImages();
