/*
 * Turns a dialog request into a portal call and its outcome back into a Choice. Each public
 * function gives portal::request a lambda that builds the parameters once the token is known, and
 * the call blocks until the outcome is there. Then answer sorts it: unavailable lets the caller
 * try another dialog, failed becomes an error, and only an answered one is parsed by chosen_path.
 */
#include "linux/portal_file_chooser.hpp"

#include "core/file_uri.hpp"
#include "linux/portal_request.hpp"

namespace tess::portal {
namespace {

constexpr const char* kInterface = "org.freedesktop.portal.FileChooser";

// Filled by position, so the order must match the fields of Texts. The first three end in a colon
// and a space because the error's own text is appended to them.
const Texts kTexts = {"No session bus for the portal: ", "No desktop portal: ",
                      "The portal refused the request: ", "The portal went away before it answered",
                      "The session bus closed before the portal answered"};

void add_common_options(GVariantBuilder* options, const std::string& token,
                        const std::filesystem::path& start_folder) {
  // Must be the token that portal::request passed in: it forms the last part of the object path
  // already subscribed to for the response.
  g_variant_builder_add(options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(options, "{sv}", "modal", g_variant_new_boolean(TRUE));
  // The portal wants a folder that exists; a save folder that is yet to be made starts the
  // dialog in the nearest one that does.
  if (auto folder = nearest_existing_folder(start_folder)) {
    // Sent as bytes because a Linux path need not be valid UTF-8, which a D-Bus string must be.
    g_variant_builder_add(options, "{sv}", "current_folder",
                          g_variant_new_bytestring(folder->c_str()));
  }
}

// An extension of "png" gives the filter's name with the one pattern "*.png". The result is
// floating, so the caller has to sink it or pass it on.
GVariant* filter_variant(const file_dialog::SaveDialog& request) {
  std::string pattern = "*." + request.extension;
  GVariantBuilder patterns;
  g_variant_builder_init(&patterns, G_VARIANT_TYPE("a(us)"));
  g_variant_builder_add(&patterns, "(us)", 0u, pattern.c_str());
  return g_variant_new("(sa(us))", request.filter_name.c_str(), &patterns);
}

// The result is floating and the bus call in portal::request consumes it, so nothing here frees
// it.
GVariant* save_parameters(const file_dialog::SaveDialog& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_common_options(&options, token, request.start_folder);
  g_variant_builder_add(&options, "{sv}", "current_name",
                        g_variant_new_string(request.proposed_name.c_str()));
  if (!request.extension.empty()) {
    // The filter goes into two options. Sinking it gives this function a reference of its own to
    // drop afterwards; without that, the unref would take one belonging to the containers.
    GVariant* filter = g_variant_ref_sink(filter_variant(request));
    g_variant_builder_add(&options, "{sv}", "filters", g_variant_new_array(nullptr, &filter, 1));
    g_variant_builder_add(&options, "{sv}", "current_filter", filter);
    g_variant_unref(filter);
  }
  return g_variant_new("(ssa{sv})", "", request.title.c_str(), &options);
}

GVariant* folder_parameters(const file_dialog::FolderDialog& request, const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  add_common_options(&options, token, request.start_folder);
  g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
  // With one folder at most, chosen_path can read just the first URI.
  g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
  return g_variant_new("(ssa{sv})", "", request.title.c_str(), &options);
}

file_dialog::Choice chosen_path(const Outcome& outcome) {
  // GTK's portal back end reports a dialog closed with Escape or its close button as
  // "ended otherwise", not as cancelled; to the user both are a cancel.
  if (outcome.code == kCancelled || outcome.code == kEndedOtherwise) {
    // An empty optional is a successful Choice without a path, which keeps a cancel apart from an
    // error.
    return std::optional<std::filesystem::path>();
  }
  if (outcome.code != kSuccess) return fail("The file dialog ended without a choice");
  const gchar** uris = nullptr;
  // This format allocates the array but borrows its strings from the results, so only the array is
  // freed, and that is harmless when it is still null.
  if (!g_variant_lookup(outcome.results.get(), "uris", "^a&s", &uris) || !uris || !uris[0]) {
    g_free(uris);
    return fail("The file dialog returned no file");
  }
  std::optional<std::filesystem::path> path = path_from_file_uri(uris[0]);
  g_free(uris);
  if (!path) return fail("The file dialog chose a place that is not a local file");
  return path;
}

ChooserAnswer answer(Outcome outcome) {
  ChooserAnswer result;
  switch (outcome.kind) {
    case Outcome::Kind::Unavailable:
      result.unavailable = true;
      result.reason = std::move(outcome.text);
      break;
    case Outcome::Kind::Failed:
      result.choice = fail(std::move(outcome.text));
      break;
    case Outcome::Kind::Answered:
      result.choice = chosen_path(outcome);
      break;
  }
  return result;
}

}  // namespace

ChooserAnswer save_file(const file_dialog::SaveDialog& request) {
  return answer(portal::request(
      kInterface, "SaveFile",
      [&](const std::string& token) { return save_parameters(request, token); }, kTexts));
}

// The folder dialog is the portal's OpenFile call, made to pick folders by the "directory" option
// in folder_parameters.
ChooserAnswer choose_folder(const file_dialog::FolderDialog& request) {
  return answer(portal::request(
      kInterface, "OpenFile",
      [&](const std::string& token) { return folder_parameters(request, token); }, kTexts));
}

}  // namespace tess::portal
