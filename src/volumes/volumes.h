// The volume functions the file server calls: names and mount-point values, volume objects and
// settings, each declared by its own header.
#pragma once

#include "volumes/volume_names.h"
#include "volumes/volume_objects.h"
#include "zarvns.h"
