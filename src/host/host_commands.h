// The host's own commands in one table: each name, who may call it and its
// handler. The table is both the grant list and the dispatch. A name that
// is not in it, or whose row is for the WebDriver variant alone in any other
// build, is not found; a row granted to nobody is a host command that is
// refused as not allowed. Knows nothing of GTK: the handlers are named here
// only by pointer.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "lib/invoke.h"
#include "lib/result.h"

namespace quarnel::host {

enum class Caller {
  page,       // the page of the window "main"
  webdriver,  // the same, in the variant built for WebDriver only (its tests' commands)
  nobody,     // refused: the host knows it and grants it to no window
};

// Runs on the main thread and reads its arguments with the readers of
// lib/args.h. It answers through the call's responder, at once or later (a
// dialog keeps it until it closes).
using HostHandler = void (*)(Host::Impl& host, Invoke& call);

struct HostCommand {
  std::string_view name;
  Caller caller;
  HostHandler handler;  // null only for rows granted to nobody
};

// Every row, in the order of the table.
std::span<const HostCommand> host_commands();

// The row a call of `name` from the page of the window `window_label` runs,
// or the text the call is refused with. `webdriver`: the variant built for
// WebDriver.
Result<const HostCommand*, std::string> find_host_command(std::string_view name,
                                                          std::string_view window_label,
                                                          bool webdriver);

// Whether the URL opener may open this URL: mailto:, tel:, http:// and
// https:// only, the scheme in any case.
bool url_in_opener_scope(std::string_view url);

}  // namespace quarnel::host
