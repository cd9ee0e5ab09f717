#pragma once

// The messages the host sends its code in the web process
// (web_process_extension.cpp). Neither side's state is known here.
namespace quarnel::host {

// Asks for a full collection of the page's JavaScript heap.
inline constexpr const char* kCollectGarbageMessage = "quarnel.collect-garbage";

// The folder, beside the executable, that the web process loads the host's
// extension from.
inline constexpr const char* kWebProcessFolder = "web-process";

}  // namespace quarnel::host
