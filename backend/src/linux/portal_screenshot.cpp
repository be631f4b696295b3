#include "linux/portal_screenshot.hpp"

#include "linux/portal_request.hpp"
#include "linux/portal_uri.hpp"

namespace tess::wayland {
namespace {

// A portal that is missing and one that refuses the call read the same to the user: either
// way the next way of capturing is tried.
const portal::Texts kTexts = {
    "No session bus for the screenshot portal: ", "The screenshot portal is unavailable: ",
    "The screenshot portal is unavailable: ", "The screenshot portal closed the request",
    "The screenshot portal closed the request"};

GVariant* screenshot_parameters(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  return g_variant_new("(sa{sv})", "", &options);
}

}  // namespace

Result<std::string> portal_screenshot() {
  portal::Outcome outcome = portal::request("org.freedesktop.portal.Screenshot", "Screenshot",
                                            screenshot_parameters, kTexts);
  if (outcome.kind != portal::Outcome::Kind::Answered) return fail(std::move(outcome.text));
  if (outcome.code != portal::kSuccess) return fail("Screen capture was not permitted");
  const gchar* uri = nullptr;
  if (!g_variant_lookup(outcome.results.get(), "uri", "&s", &uri))
    return fail("The portal returned no screenshot");
  return path_from_uri(uri);
}

}  // namespace tess::wayland
