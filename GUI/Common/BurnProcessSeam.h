// The burn-process calls the windows and the erase panel make: the engine's, or the recorder a test
// installs in their place.
#pragma once

#include "GUI/DataModels/BurnProcessApi.h"

namespace tvx::gui {

BurnProcessApi& burnProcessApi();
// Null puts the engine's calls back.
void setBurnProcessApi(BurnProcessApi* api);

}  // namespace tvx::gui
