#pragma once

// The whole async runtime in one include.
#include "sdk/core/async/AsyncStream.h"
#include "sdk/core/async/Cancellation.h"
#include "sdk/core/async/CancellationError.h"
#include "sdk/core/async/Clock.h"
#include "sdk/core/async/Promise.h"
#include "sdk/core/async/SerialQueue.h"
#include "sdk/core/async/SharedTask.h"
#include "sdk/core/async/Sleep.h"
#include "sdk/core/async/Task.h"
#include "sdk/core/async/TaskGroup.h"
#include "sdk/core/async/TaskHandle.h"
#include "sdk/core/async/Timeout.h"
#include "sdk/core/async/WorkerPool.h"
