// Who the program is: names that the shell, the pages and the desktop see.
#pragma once

namespace tess::identity {

inline constexpr const char* kDisplayName = "(Tess)vane";
inline constexpr const char* kVersion = "2.0.29";
inline constexpr const char* kExecutable = "quorvel-tessvane";
// Names the configuration and cache folders and the single-instance bus name.
inline constexpr const char* kAppId = "com.quorvel.tessvane";
inline constexpr const char* kAuthor = "Tessvane";
inline constexpr const char* kDescription = "Snelle schermopname, kleurkiezer en schermlineaal";

}  // namespace tess::identity
