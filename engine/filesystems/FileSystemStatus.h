// Status codes of the file-system image builders: the kDPM_Err... codes of
// platform/core/StatusList.inc, where each code has its text.
#pragma once

#include "platform/core/Status.h"
