// Compiled by the layer test as if it were part of the store layer: must not compile. Storage
// keeps what the service checked and never reads a vault itself.
#include "common/vault_document.h"
