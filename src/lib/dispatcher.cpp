#include "lib/dispatcher.h"

#include <array>
#include <memory>

#include "ai/ai_commands.h"
#include "lib/ordered_lanes.h"
#include "lib/runtime.h"
#include "profiles/profile_commands.h"
#include "sftp/sftp_commands.h"
#include "ssh/ssh_commands.h"
#include "update/update_commands.h"

namespace quarnel {

namespace {

namespace c = commands;

constexpr std::array<CommandSpec, 16> kCommands{{
    {"list_profiles", c::list_profiles, nullptr},
    {"save_profile", c::save_profile, nullptr},
    {"delete_profile", c::delete_profile, nullptr},
    {"ssh_connect", nullptr, c::ssh_connect},
    {"ssh_write", nullptr, c::ssh_write},
    {"ssh_resize", nullptr, c::ssh_resize},
    {"ssh_disconnect", nullptr, c::ssh_disconnect},
    {"sftp_list", nullptr, c::sftp_list},
    {"sftp_canonicalize", nullptr, c::sftp_canonicalize},
    {"sftp_download", nullptr, c::sftp_download},
    {"sftp_upload", nullptr, c::sftp_upload},
    {"ai_get_config", c::ai_get_config, nullptr},
    {"ai_save_config", c::ai_save_config, nullptr},
    {"ai_chat", nullptr, c::ai_chat},
    {"check_update", nullptr, c::check_update},
    {"ignore_update", c::ignore_update, nullptr},
}};

// Runs one task command to its end and answers its call.
asio::awaitable<void> run_task(std::shared_ptr<Invoke> call, TaskCommandFn fn) {
  CommandResult result = co_await fn(*call);
  send_invoke_response(*call, std::move(result));
}

// The lane of a session's writes: calls for one session id start in arrival
// order and each finishes (its bytes are queued) before the next starts.
std::string write_lane_key(const Invoke& call) {
  if (call.args && call.args->is_object()) {
    auto it = call.args->find("sessionId");
    if (it != call.args->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string();
}

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.name.size() == name.size() && spec.name == name) return &spec;
  }
  return nullptr;
}

bool dispatch_command(Invoke&& call) {
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) return false;
  if (spec->sync != nullptr) {
    CommandResult result = spec->sync(call);
    send_invoke_response(call, std::move(result));
    return true;
  }
  auto owned = std::make_shared<Invoke>(std::move(call));
  TaskCommandFn fn = spec->task;
  if (spec->name == "ssh_write") {
    OrderedLanes::shared().spawn(write_lane_key(*owned),
                                 [owned, fn]() { return run_task(owned, fn); });
  } else {
    spawn_detached(run_task(std::move(owned), fn));
  }
  return true;
}

}  // namespace quarnel
