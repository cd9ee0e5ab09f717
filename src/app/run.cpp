#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "app/command_table.h"
#include "app/identity.h"
#include "host/host.h"
#include "ssh/ssh_state.h"

namespace quarnel {

namespace {

constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  _exit(101);
}

struct ContextJob {
  std::optional<AppResult<AppContext>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->result.emplace(build_app_context(AssetTable::embedded()));
  return nullptr;
}

// Start-up builds the context on a thread of its own with a fixed 8 MiB
// stack, so that it does not depend on the main thread's stack limit.
AppContext build_context_on_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) die(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    die("failed to create the generated context: " +
        (job.result ? format_app_error(job.result->error()) : std::string("no result")));
  }
  return std::move(*job.result).value();
}

}  // namespace

void run() {
  auto sessions = std::make_shared<SshState>();

  AppContext context = build_context_on_thread();

  host::HostOptions options;
#ifdef QUARNEL_WEBDRIVER
  options.automation = true;
#endif
  host::Host app(context, sessions, command_table(), options);
  app.set_output_ack_handler([sessions](std::string_view session_id, std::uint64_t bytes) {
    sessions->acknowledge_output(std::string(session_id), bytes);
  });
  // A new page knows nothing of the old page's tabs: their sessions end.
  app.set_page_reset_handler([sessions] { sessions->remove_all_sessions(); });
  auto built = app.build();
  if (!built) die("error while running the application: " + built.error());
  int status = app.run();
  // The window is gone: end at once, without running exit handlers while the
  // runtime's workers may still be busy.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace quarnel
