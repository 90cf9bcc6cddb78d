#pragma once

// The spin before a sleep lives with the base helpers, where libraries
// without Qt reach it too.
#include "platform/base/Spin.h"
