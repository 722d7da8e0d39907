// The status codes of the burn process (-1121 to -1134), the drive writer (-1191) and the block
// cache (-1351, -1352) are declared with their texts in the engine's one list.
#pragma once

#include "platform/core/Status.h"
