// Compiled by the layer test as if it were part of the http layer: compiles.
#include "service/sync_service.h"
