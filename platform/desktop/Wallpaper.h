// The desktop picture: through the xdg-desktop-portal Wallpaper interface where a portal answers
// it, else through the running desktop's own setting (GNOME, Cinnamon and MATE by gsettings,
// Xfce by xfconf-query, KDE Plasma by its scripting interface on the session bus). Tools run
// directly, never through a shell.
#pragma once

#include <string>

namespace tvx::desktop {

enum class WallpaperRoute { Portal, GnomeSetting, CinnamonSetting, MateSetting, Xfconf, Plasma, None };

// The way the desktop picture can be set here, as XDG_CURRENT_DESKTOP and the buses say.
WallpaperRoute WallpaperRouteHere();

// Sets the picture; answers the route taken (None: nothing could set it).
WallpaperRoute SetWallpaper(const std::string& imagePath);

const char* WallpaperRouteName(WallpaperRoute route);

}  // namespace tvx::desktop
