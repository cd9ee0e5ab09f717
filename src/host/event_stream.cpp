#include "host/event_stream.h"

namespace quarnel::host {

namespace {

struct EventStream {
  GInputStream parent;
  EventFrames* frames;
  // The read waiting for frames: its task, its buffer and the source that
  // answers its cancellation on the main loop.
  GTask* waiting;
  std::uint8_t* buffer;
  gsize count;
  GSource* cancel_source;
};

struct EventStreamClass {
  GInputStreamClass parent_class;
};

GType event_stream_get_type();
#define EVENT_STREAM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), event_stream_get_type(), EventStream))

G_DEFINE_TYPE(EventStream, event_stream, G_TYPE_INPUT_STREAM)

// Lets go of the waiting read and gives its task (the caller's reference)
// before it is answered: answering it may run its callback at once, and
// that callback may start the next read.
GTask* take_waiting(EventStream* self) {
  if (self->cancel_source != nullptr) {
    g_source_destroy(self->cancel_source);
    g_source_unref(self->cancel_source);
    self->cancel_source = nullptr;
  }
  GTask* task = self->waiting;
  self->waiting = nullptr;
  self->buffer = nullptr;
  self->count = 0;
  return task;
}

// Answers the waiting read if there is something to answer it with: bytes,
// or the end once the frames were let go.
void answer_waiting(EventStream* self) {
  if (self->waiting == nullptr) return;
  gssize n = 0;
  if (self->frames != nullptr) {
    if (self->frames->empty()) return;
    n = static_cast<gssize>(self->frames->read(std::span(self->buffer, self->count)));
  }
  GTask* task = take_waiting(self);
  g_task_return_int(task, n);
  g_object_unref(task);
}

gboolean on_cancelled(GCancellable*, gpointer data) {
  auto* self = static_cast<EventStream*>(data);
  if (self->waiting != nullptr) {
    GTask* task = take_waiting(self);
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "read cancelled");
    g_object_unref(task);
  }
  return G_SOURCE_REMOVE;
}

void read_async(GInputStream* stream, void* buffer, gsize count, int priority,
                GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto* self = EVENT_STREAM(stream);
  GTask* task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(task, priority);
  if (g_task_return_error_if_cancelled(task)) {
    g_object_unref(task);
    return;
  }
  if (count == 0) {
    g_task_return_int(task, 0);
    g_object_unref(task);
    return;
  }
  // GIO lets one read at a time be pending on a stream.
  self->waiting = task;
  self->buffer = static_cast<std::uint8_t*>(buffer);
  self->count = count;
  answer_waiting(self);
  if (self->waiting == task && cancellable != nullptr) {
    self->cancel_source = g_cancellable_source_new(cancellable);
    g_source_set_callback(self->cancel_source, G_SOURCE_FUNC(on_cancelled), self, nullptr);
    g_source_attach(self->cancel_source, g_main_context_get_thread_default());
  }
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

// A blocking read has nothing to wait on: it gives what is there.
gssize read_fn(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = EVENT_STREAM(stream);
  if (self->frames == nullptr) return 0;
  if (self->frames->empty()) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "no events yet");
    return -1;
  }
  return static_cast<gssize>(
      self->frames->read(std::span(static_cast<std::uint8_t*>(buffer), count)));
}

gboolean close_fn(GInputStream* stream, GCancellable*, GError**) {
  EVENT_STREAM(stream)->frames = nullptr;
  return TRUE;
}

void event_stream_dispose(GObject* object) {
  auto* self = EVENT_STREAM(object);
  self->frames = nullptr;
  if (GTask* task = take_waiting(self)) g_object_unref(task);
  G_OBJECT_CLASS(event_stream_parent_class)->dispose(object);
}

void event_stream_class_init(EventStreamClass* klass) {
  G_OBJECT_CLASS(klass)->dispose = event_stream_dispose;
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = read_fn;
  input->read_async = read_async;
  input->read_finish = read_finish;
  input->close_fn = close_fn;
}

void event_stream_init(EventStream* self) {
  self->frames = nullptr;
  self->waiting = nullptr;
  self->buffer = nullptr;
  self->count = 0;
  self->cancel_source = nullptr;
}

}  // namespace

GInputStream* event_stream_new(EventFrames* frames) {
  auto* self = static_cast<EventStream*>(g_object_new(event_stream_get_type(), nullptr));
  self->frames = frames;
  return G_INPUT_STREAM(self);
}

void event_stream_wake(GInputStream* stream) { answer_waiting(EVENT_STREAM(stream)); }

void event_stream_end(GInputStream* stream) {
  auto* self = EVENT_STREAM(stream);
  self->frames = nullptr;
  answer_waiting(self);
}

}  // namespace quarnel::host
