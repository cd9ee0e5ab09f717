#include "ai/ai_settings.h"

#include <sys/stat.h>

#include <filesystem>

#include "ai/ai_config_file.h"
#include "ai/ai_key.h"
#include "ai/chat_request.h"
#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "files/secret_store.h"
#include "lib/invoke.h"
#include "lib/unicode_text.h"
#include "lib/wipe.h"

namespace quarnel {

namespace {

constexpr const char* kFileName = "ai_config.json";

// The settings in the file; empty ones, without reading it, when its metadata
// cannot be had for any reason (no file, a link to nowhere, a file where the
// folder should be). Unlike profiles.json nothing is lost by that: a save
// writes both settings whole.
AppResult<AiConfigFile> read_config_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return AiConfigFile{};
  auto text = read_text_file(path);
  if (!text) return fail(std::move(text).error());
  auto config = parse_ai_config_file(*text);
  if (!config) return fail(AppError::json(std::move(config).error()));
  return std::move(config).value();
}

AppResult<bool> key_is_stored() {
  auto key = secret_get(kAiKeyUser);
  if (!key) return fail(std::move(key).error());
  bool present = key->has_value();
  if (present) wipe_text(**key);
  return present;
}

}  // namespace

AppResult<AiConfigView> load_ai_config() {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  auto config = read_config_file(*dir / kFileName);
  if (!config) return fail(std::move(config).error());
  auto has_key = key_is_stored();
  if (!has_key) return fail(std::move(has_key).error());
  return AiConfigView{std::move(config->base_url), std::move(config->model), *has_key};
}

AppResult<Unit> save_ai_config(const std::string& base_url, const std::string& model,
                               const std::optional<std::string>& api_key) {
  auto dir = app_config_dir();
  if (!dir) return fail(std::move(dir).error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(AppError::io_errno(ec.value()));
  AiConfigFile config{trim_base_url(base_url), std::string(trim_white_space(model))};
  auto text = write_ai_config_file(config);
  if (!text) return fail(AppError::json(std::move(text).error()));
  auto written = write_file_atomically(*dir / kFileName, *text);
  if (!written) return written;
  // The key only after the file: an empty key leaves the stored one as it is.
  if (!api_key || api_key->empty()) return Unit{};
  return secret_set(kAiKeyUser, trim_white_space(*api_key));
}

std::string ai_config_view_json(const AiConfigView& view) {
  return "{\"baseUrl\":" + to_json_text(json(view.base_url)) +
         ",\"model\":" + to_json_text(json(view.model)) +
         ",\"hasKey\":" + (view.has_key ? "true" : "false") + "}";
}

}  // namespace quarnel
