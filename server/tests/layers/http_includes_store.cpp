// Compiled by the layer test as if it were part of the http layer: must not compile.
#include "store/store.h"
