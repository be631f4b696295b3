// The user's standard folders by the XDG base-directory and user-dirs rules. Each call
// reads the environment and files afresh.
#pragma once

#include <filesystem>
#include <optional>

namespace tess {

std::optional<std::filesystem::path> home_dir();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<std::filesystem::path> config_dir();
// $XDG_PICTURES_DIR when absolute, else the entry of user-dirs.dirs in config_dir().
// No guessed fallback: without either there is no pictures folder.
std::optional<std::filesystem::path> pictures_dir();

}  // namespace tess
