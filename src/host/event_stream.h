// The page's event stream: a GInputStream over the host's EventFrames that
// WebKit reads as the body of the page's event response. A read waits until
// frames are there; the host wakes it when it adds some. Main thread only.
#pragma once

#include <gio/gio.h>

#include "host/event_frames.h"

namespace quarnel::host {

// A stream reading from `frames`, which must outlive it or be let go with
// event_stream_end.
GInputStream* event_stream_new(EventFrames* frames);
// Completes a waiting read with what was added since.
void event_stream_wake(GInputStream* stream);
// Ends the stream: it lets go of its frames and every read gives the end.
void event_stream_end(GInputStream* stream);

}  // namespace quarnel::host
