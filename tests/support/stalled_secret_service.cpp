#include "support/stalled_secret_service.h"

namespace quarnel::test {

namespace {

constexpr const char* kServiceName = "org.freedesktop.secrets";
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

GDBusConnection* connect_session_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  // A connection of its own: the code under test shares the default one.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

bool own_name(GDBusConnection* connection) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", kServiceName, kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == kPrimaryOwner;
}

}  // namespace

StalledSecretService::StalledSecretService() {
  connection_ = connect_session_bus();
  if (connection_ == nullptr) return;
  filter_id_ = g_dbus_connection_add_filter(connection_, filter, this, nullptr);
  owned_ = own_name(connection_);
}

StalledSecretService::~StalledSecretService() {
  if (connection_ == nullptr) return;
  release();
  // The filter runs on GDBus's worker thread and may still be running for an
  // earlier message after its removal. That thread handles one message at a
  // time, in order: once the answer to a call made after the removal is in,
  // no filter call is left, and the mutex it runs under orders its last
  // access before this object ends.
  g_dbus_connection_remove_filter(connection_, filter_id_);
  GVariant* reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
  { std::lock_guard lock(mutex_); }
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
}

// Runs on GDBus's worker thread for every message; a method call is taken
// out of GDBus's hands (so it gets no automatic answer) and held or refused.
GDBusMessage* StalledSecretService::filter(GDBusConnection*, GDBusMessage* message,
                                           gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  auto* self = static_cast<StalledSecretService*>(data);
  // All of it under the mutex (sending only queues the answer), which the
  // destructor takes after the filter's last call.
  std::lock_guard lock(self->mutex_);
  if (self->holding_) {
    self->held_.push_back(message);  // takes over the filter's reference
    self->arrived_.notify_all();
    return nullptr;
  }
  self->refuse(message);
  g_object_unref(message);
  return nullptr;
}

void StalledSecretService::refuse(GDBusMessage* call) {
  GDBusMessage* reply = g_dbus_message_new_method_error_literal(
      call, "org.freedesktop.DBus.Error.Failed", "the test's Secret Service refuses");
  g_dbus_connection_send_message(connection_, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
  g_object_unref(reply);
}

bool StalledSecretService::wait_for_held_call(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, limit, [&] { return !held_.empty(); });
}

void StalledSecretService::release() {
  std::vector<GDBusMessage*> calls;
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
    calls.swap(held_);
  }
  for (GDBusMessage* call : calls) {
    refuse(call);
    g_object_unref(call);
  }
}

void StalledSecretService::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

}  // namespace quarnel::test
