// The application's icon, at every size made from torvanex.svg at build time.
#pragma once

#include <QIcon>

namespace tvx::resources {

// The compiled-in icon; where the build made none, the desktop theme's "torvanex" (installed).
QIcon applicationIcon();

}  // namespace tvx::resources
