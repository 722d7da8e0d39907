// Status codes of the content tree, the file access and the tree maps: the kFS_Err... and
// kTNC_Err... codes of platform/core/StatusList.inc, where each code has its text.
#pragma once

#include "platform/core/Status.h"
