/*
 * Answers the web view's requests on the scheme out of the asset table. Registration hands the
 * table to WebKit as callback data, which comes back to serve_asset with each request. A request
 * ends either in a not-found error through refuse or in a 200 response streamed from the asset's
 * bytes.
 */
#include "host/asset_scheme.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::host {

namespace {

void refuse(WebKitURISchemeRequest* request, const char* text) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view u(uri != nullptr ? uri : "");
  if (!u.starts_with(kOrigin) || (u.size() > kOrigin.size() && u[kOrigin.size()] != '/')) {
    refuse(request, "unknown asset host");
    return;
  }
  std::string path(webkit_uri_scheme_request_get_path(request));
  auto served = assets->serve(path);
  if (!served) {
    refuse(request, "asset not found");
    return;
  }
  // The GBytes does not copy the body, so the vector lives on the heap until the last reference
  // goes, which may be after this function returns.
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void serve_embedded_assets(WebKitWebContext* context, const AssetTable* assets) {
  std::string scheme(kScheme);
  // The cast only fits the gpointer parameter; serve_asset reads the table as const again.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset,
                                         const_cast<AssetTable*>(assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quarnel::host
