#pragma once
// The fixed configuration the shell runs the page under: identity, the one main
// window, the content-security policy and the asset scope.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/version.hpp"
#include "shell/page_assets.hpp"

namespace quarrow::shell {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view title = "Quarrow";
  int width = 1480;
  int height = 860;
  int min_width = 1120;
  int min_height = 720;
  bool decorations = false;  // the page draws its own title strip
  bool resizable = true;
};

struct ShellConfig {
  std::string_view product_name = "Quarrow";
  std::string_view version = kQuarrowVersion;
  std::string_view identifier = "com.local.quarrow";
  std::string_view description = "Desktop orchestration shell for Codex, Claude, and Gemini CLIs.";
  std::string_view package_name = "quarrow";
  WindowConfig window;
  // Fonts are bundled with the page and the asset route lives on the page's own
  // origin, so every source is 'self': no request leaves the machine.
  std::string_view content_security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
      "script-src 'self'; frame-ancestors 'none'";
  // Served by the asset route: answers must never run script.
  std::string_view asset_security_policy =
      "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox; frame-ancestors 'none'";
};

struct ShellContext {
  ShellConfig config;
  std::span<const PageAsset> assets;
};

// Built once at start-up from the tables carried in the program.
ShellContext generated_context();

// 32 random bytes as lowercase hex, from the kernel's random source.
Expected<std::string> new_launch_secret();

// The secret the pages' credentials of a data folder derive from, kept in
// `<data dir>/shell-secret` (0600, as private as the launch key) so that a page
// open across a restart still holds what the program accepts; made anew when
// there is none, or the file is not the owner's alone or does not hold one.
inline constexpr const char* kShellSecretFile = "shell-secret";
Expected<std::string> kept_access_secret(const std::filesystem::path& data_dir);
// A new one in its place: no credential a page holds works any more.
Expected<std::string> replace_access_secret(const std::filesystem::path& data_dir);

// Where the server listens: an address of 127.0.0.0/8 picked at random once
// per data folder, so no other server on this machine shares the page's
// origin (and with it the cookie), and the port; both are remembered in
// `<data dir>/shell-address` as "ADDRESS:PORT", so the origin, and the page's
// local storage under it, stay the same across launches.
struct LoopbackAddress {
  std::string address;
  std::uint16_t port = 0;
};
inline constexpr const char* kShellAddressFile = "shell-address";
std::optional<LoopbackAddress> remembered_address(const std::filesystem::path& data_dir);
void remember_address(const std::filesystem::path& data_dir, const LoopbackAddress& where);
// 127.x.y.z with random x, y, z, never 127.0.0.1 and never a last part of 0 or 255.
std::string random_loopback_address();

}  // namespace quarrow::shell
