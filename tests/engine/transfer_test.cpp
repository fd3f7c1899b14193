#include "tests/engine/engine_client.h"
