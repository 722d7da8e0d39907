// Status codes of the burn process, the block cache and the drive writer: the kBP_Err..., kBW_Err...
// and kCM_Err... codes of platform/core/StatusList.inc, where each code has its text.
#pragma once

#include "platform/core/Status.h"

// The list's text for the codes above (null for other codes), for tools and logs.
const char* BP_StatusText(tvx::Status code);
