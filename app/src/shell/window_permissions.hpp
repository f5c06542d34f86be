#pragma once
// What the window's page may reach beyond its own origin's data: the rules
// the window module applies to navigation and to the view's permission
// requests, kept free of the toolkit so they are tested without a display.

#include <string_view>

namespace quarrow::shell {

// True when `uri` is the origin itself or a path below it.
inline bool on_origin(std::string_view uri, std::string_view origin) {
  return !origin.empty() && uri.substr(0, origin.size()) == origin &&
         (uri.size() == origin.size() || uri[origin.size()] == '/');
}

enum class PermissionAsk { audio_capture, video_capture, audio_and_video_capture, display_capture, other };

// Voice input needs the microphone; the page of the program's own origin may
// have it. Cameras, screens, location and every other request are refused.
inline bool grant_permission(PermissionAsk ask, std::string_view page_uri, std::string_view origin) {
  return ask == PermissionAsk::audio_capture && on_origin(page_uri, origin);
}

}  // namespace quarrow::shell
