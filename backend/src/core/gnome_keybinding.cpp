/*
 * Builds the strings that describe a custom keybinding to GNOME and picks other programs' entries
 * out of a printed list. A shortcut is split at its plus signs and translated piece by piece, and
 * one unknown piece refuses the whole. Paths, targets and names are built from the action alone,
 * and the "tessvane-" mark in a path is what later tells own entries from foreign ones.
 */
#include "core/gnome_keybinding.hpp"

#include <array>
#include <utility>

#include "core/shortcut_text.hpp"

namespace tess::gnome {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kModifiers{{
    {"Ctrl", "<Control>"},
    {"Control", "<Control>"},
    {"Shift", "<Shift>"},
    {"Alt", "<Alt>"},
    {"Super", "<Super>"},
    {"Win", "<Super>"},
    {"Meta", "<Super>"},
}};

// Matches the spelling exactly, so "ctrl" is not found.
std::optional<std::string_view> modifier_part(std::string_view piece) {
  for (const auto& [name, part] : kModifiers)
    if (piece == name) return part;
  return std::nullopt;
}

// Letters come out in lower case, "C" as "c", because Shift is written as a modifier of its own.
std::optional<std::string> key_part(std::string_view piece) {
  if (piece.size() == 1) {
    char c = piece[0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    return std::nullopt;
  }
  if (is_f1_to_f12(piece)) return std::string(piece);
  return std::nullopt;
}

// Works in one pass, so inserted text is not searched again, even where `to` contains `from`.
std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from)
      out += to;
    else
      out += c;
  }
  return out;
}

}  // namespace

std::optional<std::string> accelerator(std::string_view shortcut) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = shortcut.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(shortcut.substr(start));
      break;
    }
    pieces.push_back(shortcut.substr(start, plus - start));
    start = plus + 1;
  }
  // A key without a modifier is refused.
  if (pieces.size() < 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    const auto part = modifier_part(pieces[i]);
    if (!part) return std::nullopt;
    out += *part;
  }
  const auto key = key_part(pieces.back());
  if (!key) return std::nullopt;
  return out + *key;
}

std::string entry_path(std::string_view action) {
  std::string out = kEntryFolder;
  out.append("tessvane-").append(action).append("/");
  return out;
}

std::string entry_target(std::string_view action) {
  std::string out = kEntrySchema;
  out.append(":").append(entry_path(action));
  return out;
}

std::string entry_name(std::string_view action) {
  std::string out = "Tessvane: ";
  out.append(replace_all(action, '_', " "));
  return out;
}

std::string entry_command(std::string_view executable, std::string_view action) {
  std::string out = "'";
  // Inside single quotes a shell has no escape, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  out.append(replace_all(executable, '\'', "'\\''")).append("' --tool ").append(action);
  return out;
}

std::string quote(std::string_view text) {
  // Backslashes must be doubled first; otherwise the ones added before quotes would be doubled as
  // well.
  const std::string doubled = replace_all(text, '\\', "\\\\");
  std::string out = "'";
  out.append(replace_all(doubled, '\'', "\\'")).append("'");
  return out;
}

std::string quote_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += quote(items[i]);
  }
  return out + "]";
}

std::vector<std::string> foreign_paths(std::string_view printed) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t q = printed.find('\'', start);
    const std::string_view piece =
        printed.substr(start, q == std::string_view::npos ? q : q - start);
    // Cutting at every quote also yields the brackets and commas between items; they fail the
    // "/org/" test, as does the "@as []" of an empty list.
    if (piece.starts_with("/org/") && piece.find("/tessvane-") == std::string_view::npos)
      out.emplace_back(piece);
    if (q == std::string_view::npos) break;
    start = q + 1;
  }
  return out;
}

}  // namespace tess::gnome
