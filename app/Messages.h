// The ids of the main window's messages, timers, resources and controls
// (res/ids.h), under the name the window's code knows them by.
#pragma once

#include "res/ids.h"
