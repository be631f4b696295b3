// Who the program is: names that the shell, the pages and the desktop see.
#pragma once

namespace tess::identity {

inline constexpr const char* kDisplayName = "(Tess)vane";
inline constexpr const char* kVersion = "2.0.29";
inline constexpr const char* kExecutable = "quorvel-tessvane";
// The program that runs the instance; the executable above starts it in its own process.
inline constexpr const char* kInstanceExecutable = "quorvel-tessvane-instance";
// Names the configuration and cache folders and the single-instance bus name.
inline constexpr const char* kAppId = "com.quorvel.tessvane";
inline constexpr const char* kAuthor = "Tessvane";
// Written before the error when the program cannot start.
inline constexpr const char* kStartFailure = "Tessvane kon niet worden gestart";
inline constexpr const char* kDescription = "Snelle schermopname, kleurkiezer en schermlineaal";

}  // namespace tess::identity
