#pragma once

// The key marker lives with the credential store, which the models sit on.
#include "app/platform/APIKeyFormat.h"
