// A Secret Service on the session bus that takes every call and answers
// none until the test releases it: it stands in for a service showing a
// prompt that nobody answers. Needs a session bus of its own, where no real
// Secret Service runs (ctest starts the test under dbus-run-session).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quarnel::test {

class StalledSecretService {
 public:
  // Connects to the session bus and owns the service's name; check ok().
  StalledSecretService();
  ~StalledSecretService();
  StalledSecretService(const StalledSecretService&) = delete;
  StalledSecretService& operator=(const StalledSecretService&) = delete;

  bool ok() const { return connection_ != nullptr && owned_; }

  // Waits (bounded) until a call has arrived and is being held.
  bool wait_for_held_call(std::chrono::milliseconds limit);
  // Answers every held call, and each later one, with an error.
  void release();
  // Holds the calls that arrive from now on.
  void hold();

 private:
  static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                              gpointer self);
  void refuse(GDBusMessage* call);

  GDBusConnection* connection_ = nullptr;
  guint filter_id_ = 0;
  bool owned_ = false;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<GDBusMessage*> held_;  // guarded by mutex_
  bool holding_ = true;              // guarded by mutex_
};

}  // namespace quarnel::test
