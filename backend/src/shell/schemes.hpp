// The origin of the embedded pages and the scheme of the cache files they may fetch; shared by
// the UI process and the web-process extension.
#pragma once

namespace tess::shell::detail {

inline constexpr const char* kPageScheme = "tessvane";
inline constexpr const char* kPageOrigin = "tessvane://app";
inline constexpr const char* kFileScheme = "tessfile";
// What nativeBridge.fileUrl puts before the encoded path.
inline constexpr const char* kFileUrlPrefix = "tessfile://localhost";

}  // namespace tess::shell::detail
